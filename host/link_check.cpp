/*
 * Computes the host's half of the link check and fetches the monitor's half, for a caller to
 * compare after a transfer, and words the errors that end the run. With CHECKS_BUILT false both
 * halves are the constant 0, so they compare equal without any traffic.
 */
#include "link_check.h"

#include <zlib.h>

#include "cable_primitives.h"
#include "checks_build.h"
#include "console.h"
#include "run_end.h"
#include "tethra_protocol.h"

namespace slotio {

std::uint32_t link_crc(const void* data, std::size_t bytes, std::uint32_t crc) {
  if constexpr (!tethra::CHECKS_BUILT) return 0;  // as the monitor's own, below: every transfer compares equal
  const auto* at = static_cast<const Bytef*>(data);
  uLong value = crc;
  // zlib takes its lengths as uInt: feed it in pieces that fit.
  constexpr std::size_t PIECE = 1u << 30;
  // With no bytes the loop is skipped and the given crc comes back unchanged. A buffer of 2.5 GiB
  // goes in as two full pieces and one of half the size, each continuing the CRC of the one
  // before.
  while (bytes != 0) {
    const std::size_t n = bytes < PIECE ? bytes : PIECE;
    value = crc32(value, at, static_cast<uInt>(n));
    at += n;
    bytes -= n;
  }
  return static_cast<std::uint32_t>(value);
}

std::uint32_t monitor_transfer_crc(Transport& cable) {
  if constexpr (!tethra::CHECKS_BUILT) return 0;  // nor does the CRC's exchange take place
  // The monitor answers for its last data-moving command, so this has to be asked before the next
  // such command is sent.
  cable_send_command(cable, tethra::CMD_TRANSFER_CRC, 0, 0, 0, nullptr, 0);
  return cable_read_word(cable);
}

void end_run_damaged_read(const char* operation_name, const char* file_name) {
  end_run(
      format_text("\nError: %s: the data was damaged on the way from the cartridge (the link check failed); "
                  "%s is left as it was.\n",
                  operation_name, file_name));
}

void end_run_damaged_write(const char* operation_name) {
  end_run(
      format_text("\nError: %s: the data was damaged on the way to the cartridge (the link check failed); "
                  "the cartridge does not hold what was sent.\n",
                  operation_name));
}

void end_run_out_of_step(const char* operation_name, const char* what, std::uint32_t value) {
  end_run(
      format_text("\nError: %s: the cable answered 0x%X where %s was due: the link is out of step with the "
                  "monitor, and nothing it reported can be trusted. The next run starts it afresh.\n",
                  operation_name, value, what));
}

}  // namespace slotio
