/*
 * Puts the transport's pass-or-fail results behind calls that simply return once the bytes have
 * moved, so callers have no error to check. A failed transfer goes to end_run instead. Words cross
 * as four little-endian bytes, whatever the host's own byte order.
 */
#include "cable_pipes.h"

#include "little_endian.h"
#include "run_end.h"
#include "tethra_protocol.h"

namespace slotio {

void pipe_write(Transport& cable, int pipe, const void* data, std::size_t n) {
  if (n == 0) return;
  if (!cable.write(pipe, data, n)) end_run(CABLE_WRITE_FAILED);
}

void pipe_write_word(Transport& cable, int pipe, std::uint32_t value) {
  std::uint8_t bytes[4];
  tethra::put_le32(bytes, value);
  pipe_write(cable, pipe, bytes, sizeof bytes);
}

void pipe_read(Transport& cable, void* data, std::size_t n) {
  if (n == 0) return;
  if (!cable.read(tethra::PIPE_IN, data, n)) end_run(CABLE_READ_FAILED);
}

bool pipe_read_within(Transport& cable, void* data, std::size_t n, unsigned milliseconds) {
  if (n == 0) return true;
  const Transport::ReadResult result = cable.read_within(tethra::PIPE_IN, data, n, milliseconds);
  if (result == Transport::ReadResult::FAILED) end_run(CABLE_READ_FAILED);
  // Only a timeout comes back as false, since a failure has ended the run above.
  return result == Transport::ReadResult::DONE;
}

std::uint32_t pipe_read_word(Transport& cable) {
  std::uint8_t bytes[4];
  pipe_read(cable, bytes, sizeof bytes);
  return tethra::get_le32(bytes);
}

}  // namespace slotio
