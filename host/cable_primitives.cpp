/*
 * Builds the cable's messages and moves the data that belongs to them. Bulk transfers are cut into
 * runs, and each run is announced by its own message before its words move. Register accesses need
 * no such announcement: their one-word reply is read straight from PIPE_IN. Replies carry no tag,
 * so each must be taken before the next is expected.
 */
#include "cable_primitives.h"

#include <algorithm>
#include <cstddef>

#include "cable_pipes.h"
#include "little_endian.h"
#include "target_wait.h"
#include "tethra_protocol.h"

namespace slotio {

using namespace tethra;

namespace {

// The count travels in two bytes, low byte first (0x1234 goes as 0x34, 0x12), so it must fit 16
// bits; higher bits are dropped.
void send_count_message(Transport& cable, std::uint8_t type, std::uint32_t words) {
  const std::uint8_t message[MSG_READ_SIZE] = {type, static_cast<std::uint8_t>(words),
                                               static_cast<std::uint8_t>(words >> 8)};
  pipe_write(cable, PIPE_MSG, message, sizeof message);
}

void send_long_read_message(Transport& cable, std::uint32_t words) {
  // Zeroed first, so any byte not set below goes out as 0.
  std::uint8_t message[MSG_READ_LONG_SIZE] = {};
  message[0] = MSG_READ;
  message[1] = static_cast<std::uint8_t>(words);
  message[2] = static_cast<std::uint8_t>(words >> 8);
  message[3] = MSG_READ_LONG_BYTE3;
  message[4] = MSG_READ_LONG_BYTE4;
  pipe_write(cable, PIPE_MSG, message, sizeof message);
}

// Reads `words` in runs of at most MSG_MAX_WORDS; even 0 words send their
// message. The words come from the target, which may be slow or restart.
void read_in_runs(Transport& cable, void* destination, std::uint32_t words,
                  void (*send_message)(Transport& cable, std::uint32_t words)) {
  auto* at = static_cast<std::uint8_t*>(destination);
  do {
    // With runs of 65,535 words, a request for 70,000 is sent as 65,535 and then 4,465.
    const std::uint32_t run = std::min(words, MSG_MAX_WORDS);
    send_message(cable, run);
    read_target_words(cable, at, run, send_message);
    at += std::size_t{run} * 4;
    words -= run;
  } while (words > 0);
}

}  // namespace

bool cable_open(Transport& cable) { return cable.open(); }

void cable_send_read_message(Transport& cable, std::uint32_t words) { send_count_message(cable, MSG_READ, words); }

void cable_send_write_message(Transport& cable, std::uint32_t words) { send_count_message(cable, MSG_WRITE, words); }

void cable_send_command(Transport& cable, std::uint32_t code, std::uint32_t address, std::uint32_t length,
                        std::uint32_t extra, void* reply, std::uint32_t reply_words) {
  std::uint8_t message[MSG_COMMAND_SIZE];
  message[0] = MSG_COMMAND;
  // Behind the two head bytes, the four values fill bytes 2 to 17.
  message[1] = MSG_COMMAND_WORDS;
  put_le32(message + 2, code);
  put_le32(message + 6, address);
  put_le32(message + 10, length);
  put_le32(message + 14, extra);
  pipe_write(cable, PIPE_MSG, message, sizeof message);
  // The test matters because cable_read_words sends a read message even for 0 words. Without a
  // reply, `reply` is not touched.
  if (reply_words != 0) cable_read_words(cable, reply, reply_words);
}

void cable_read_words(Transport& cable, void* destination, std::uint32_t words) {
  read_in_runs(cable, destination, words, cable_send_read_message);
}

void cable_read_words_long(Transport& cable, void* destination, std::uint32_t words) {
  read_in_runs(cable, destination, words, send_long_read_message);
}

void cable_write_words(Transport& cable, const void* source, std::uint32_t words) {
  const auto* at = static_cast<const std::uint8_t*>(source);
  // As with reads, a count of 0 still announces one empty run.
  do {
    const std::uint32_t run = std::min(words, MSG_MAX_WORDS);
    cable_send_write_message(cable, run);
    write_target_data(cable, at, std::size_t{run} * 4);
    at += std::size_t{run} * 4;
    words -= run;
  } while (words > 0);
}

// Unlike pipe_read_word, this asks for the word with a read message first.
std::uint32_t cable_read_word(Transport& cable) {
  std::uint8_t bytes[4];
  cable_read_words(cable, bytes, 1);
  return get_le32(bytes);
}

void cable_write_word(Transport& cable, std::uint32_t value) {
  std::uint8_t bytes[4];
  put_le32(bytes, value);
  cable_write_words(cable, bytes, 1);
}

std::uint32_t cable_read_reg(Transport& cable, std::uint8_t index) {
  const std::uint8_t message[MSG_REGISTER_READ_SIZE] = {MSG_REGISTER, index};
  pipe_write(cable, PIPE_MSG, message, sizeof message);
  // This takes whatever word is next in PIPE_IN, so a stale one would pass for the register's
  // value.
  return pipe_read_word(cable);
}

void cable_write_reg(Transport& cable, std::uint8_t index, std::uint32_t value) {
  std::uint8_t message[MSG_REGISTER_WRITE_SIZE];
  message[0] = MSG_REGISTER;
  // A write is told from a read by the offset added to the index.
  message[1] = static_cast<std::uint8_t>(index + MSG_REGISTER_WRITE);
  put_le32(message + 2, value);
  pipe_write(cable, PIPE_MSG, message, sizeof message);
  // The cable answers a write with a word too. Its value is ignored, but left unread it would be
  // taken for the next reply.
  pipe_read_word(cable);
}

}  // namespace slotio
