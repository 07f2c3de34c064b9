#include "target_wait.h"

#include "cable_pipes.h"
#include "cable_primitives.h"
#include "console.h"
#include "little_endian.h"
#include "run_end.h"
#include "tethra_protocol.h"

namespace slotio {

using namespace tethra;

namespace {

// Written into REG_RESIDENT and read back to find where the register replies
// start behind the words that a taken-back read had already brought.
constexpr std::uint32_t REALIGN_MARK = 0x4B52414D;  // "MARK"
constexpr const char* OUT_OF_STEP = "\nError: the cable is out of step with the target.\n";
std::uint32_t g_resident_value = 0;

void send_register_message(Transport& cable, std::uint8_t index, bool write, std::uint32_t value) {
  std::uint8_t message[MSG_REGISTER_WRITE_SIZE] = {MSG_REGISTER, index};
  if (write) {
    message[1] = static_cast<std::uint8_t>(index + MSG_REGISTER_WRITE);
    put_le32(message + 2, value);
  }
  pipe_write(cable, PIPE_MSG, message, write ? MSG_REGISTER_WRITE_SIZE : MSG_REGISTER_READ_SIZE);
}

// Register replies come without the target; one that does not is a cable
// gone wrong.
std::uint32_t register_reply(Transport& cable) {
  std::uint8_t bytes[4];
  if (!pipe_read_within(cable, bytes, sizeof bytes, CABLE_REPLY_MS)) end_run(OUT_OF_STEP);
  return get_le32(bytes);
}

// The read that did not come is abandoned with a reopened cable; the words it
// had already brought wait in pipe 1 ahead of anything asked for next. A
// register write and read behind them show where they end: the write's
// acknowledgement, then the mark. Returns how many of the `owed` words came,
// stored from `destination` on.
std::uint32_t take_back_read(Transport& cable, std::uint8_t* destination, std::uint32_t owed) {
  if (!cable.reopen()) end_run("\nError can't found Tethra USB !!.\n");
  send_register_message(cable, REG_RESIDENT, true, REALIGN_MARK);
  send_register_message(cable, REG_RESIDENT, false, 0);
  std::uint32_t before_mark = 0;  // the words that came, then the acknowledgement
  std::uint32_t last = 0;
  for (std::uint32_t word = register_reply(cable); word != REALIGN_MARK; word = register_reply(cable)) {
    if (before_mark == owed + 1) end_run(OUT_OF_STEP);
    if (before_mark > 0) put_le32(destination + 4 * std::size_t{before_mark - 1}, last);
    last = word;
    ++before_mark;
  }
  if (before_mark == 0) end_run(OUT_OF_STEP);
  // A word of data that happened to read as the mark shows here.
  if (!resident_register_echoes(cable, g_resident_value)) end_run(OUT_OF_STEP);
  return before_mark - 1;
}

}  // namespace

void set_resident_value_during_run(std::uint32_t value) { g_resident_value = value; }

bool resident_register_echoes(Transport& cable, std::uint32_t value) {
  cable_write_reg(cable, REG_RESIDENT, value);
  return cable_read_reg(cable, REG_RESIDENT) == value;
}

bool target_restarted(std::uint32_t status) { return status == STATUS_READY || (status & STATUS_ALIVE) == 0; }

void write_target_data(Transport& cable, const std::uint8_t* source, std::size_t n) {
  if (n == 0) return;
  const Transport::ReadResult result = cable.write_within(PIPE_OUT, source, n, TARGET_STALL_MS);
  if (result == Transport::ReadResult::DONE) return;
  if (result == Transport::ReadResult::FAILED) end_run(CABLE_WRITE_FAILED);
  // The cable holds the write: a reopened cable drops it, and no read is
  // pending, so the status reply comes in step.
  if (!cable.reopen()) end_run("\nError can't found Tethra USB !!.\n");
  if (target_restarted(cable_read_reg(cable, REG_STATUS))) end_run(TARGET_RESTARTED);
  end_run(format_text("\nError: the target took no data for %u s.\n", TARGET_STALL_MS / 1000));
}

void read_target_words(Transport& cable, std::uint8_t* destination, std::uint32_t words,
                       void (*ask_again)(Transport& cable, std::uint32_t words)) {
  while (words > 0) {
    if (pipe_read_within(cable, destination, std::size_t{words} * 4, TARGET_LOOK_MS)) return;
    const std::uint32_t came = take_back_read(cable, destination, words);
    destination += std::size_t{came} * 4;
    words -= came;
    if (target_restarted(cable_read_reg(cable, REG_STATUS))) end_run(TARGET_RESTARTED);
    if (words > 0) ask_again(cable, words);
  }
}

}  // namespace slotio
