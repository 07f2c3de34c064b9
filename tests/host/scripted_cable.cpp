/*
 * Plays both the cable and the target behind it, so that the driver runs without hardware.
 * Messages on pipe 0 are logged and decoded: register accesses put their answer straight into
 * pipe_in, while command records queue their reply in target_words_ until a fetch message moves it
 * to pipe_in, where reads on pipe 1 find it. Data sent on other pipes collects in out_data. A
 * running CRC of the last data command's bytes answers the link check, so the order of record,
 * data and check matters.
 */
#include "scripted_cable.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "driver.h"
#include "monitor_image.h"
#include "pause.h"

namespace {

ScriptedCable* current_cable = nullptr;

// Records the wait without spending it. The function stays installed after a cable is destroyed,
// hence the null test.
void logged_sleep(unsigned milliseconds) {
  if (current_cable != nullptr) current_cable->log.push_back("sleep " + std::to_string(milliseconds));
}

// Lowest byte first: 23 00 FF FF gives 0xFFFF0023. The cast keeps a top byte of 0x80 or more out
// of the int sign bit.
std::uint32_t word_at(const std::uint8_t* bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace

std::string hex_bytes(const std::uint8_t* bytes, std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    // Room for a space, two digits and the terminating null.
    char byte[4];
    std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", bytes[i]);
    text += byte;
  }
  return text;
}

// The commands whose data the monitor's link check covers, by the way the data go.
static bool data_in_command(std::uint32_t code) {
  return code == 0xFFFF0004 || code == 0xFFFF0005 || code == 0xFFFF0007 || code == 0xFFFF000F || code == 0xFFFF0010 ||
         code == 0xFFFF0011;
}
static bool data_out_command(std::uint32_t code) {
  return code == 0xFFFF0006 || code == 0xFFFF000D || code == 0xFFFF000E || code == 0xFFFF0012;
}

ScriptedCable::ScriptedCable() : resident_code(slotio::monitor_code, slotio::monitor_code + slotio::monitor_code_size) {
  current_cable = this;
  slotio::set_sleep_function(logged_sleep);
}

ScriptedCable::~ScriptedCable() {
  // Destroying an older cable must not cut off the log of a newer one.
  if (current_cable == this) current_cable = nullptr;
}

void ScriptedCable::push_word(std::uint32_t word) {
  for (int i = 0; i < 4; ++i) pipe_in.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
}

void ScriptedCable::push_words(const std::vector<std::uint32_t>& words) {
  for (std::uint32_t word : words) push_word(word);
}

void ScriptedCable::target_sends(const std::vector<std::uint32_t>& words) {
  target_words_.insert(target_words_.end(), words.begin(), words.end());
}

bool ScriptedCable::open() {
  log.push_back("open");
  return present;
}

bool ScriptedCable::write(int pipe, const void* data, std::size_t n) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // Counted from 1. A failing write is neither decoded nor added to out_data.
  if (++writes_ == fail_write_number) {
    log.push_back("failed write");
    return false;
  }
  if (pipe == 0) {
    log.push_back("msg " + hex_bytes(bytes, n));
    // Pushed before decoding, so the stray word lies ahead of this message's own answer.
    if (++messages_ == stray_word_at_message) push_word(stray_word);
    decode(bytes, n);
  } else {
    log.push_back((pipe == 2 ? "out " : "write to pipe " + std::to_string(pipe) + " ") + std::to_string(n));
    out_data.insert(out_data.end(), bytes, bytes + n);
    if (pipe == 2 && collecting_written_data_)
      data_crc_ = static_cast<std::uint32_t>(crc32(data_crc_, bytes, static_cast<uInt>(n)));
  }
  return true;
}

bool ScriptedCable::read(int pipe, void* data, std::size_t n) {
  // The order counts: only pipe 1 reads raise reads_, and failed ones use up transfer_budget too.
  // A failed read takes nothing from pipe_in.
  if (pipe != 1 || ++reads_ == fail_read_number || pipe_in.size() < n || writes_ + reads_ > transfer_budget) {
    log.push_back("failed read " + std::to_string(n));
    return false;
  }
  log.push_back("in " + std::to_string(n));
  auto* bytes = static_cast<std::uint8_t*>(data);
  for (std::size_t i = 0; i < n; ++i) {
    bytes[i] = pipe_in.front();
    pipe_in.pop_front();
  }
  return true;
}

slotio::Transport::ReadResult ScriptedCable::read_within(int pipe, void* data, std::size_t n, unsigned) {
  // A timeout is decided before read() and so does not raise reads_.
  if (pipe == 1 && pipe_in.size() < n) {
    log.push_back("timed out read " + std::to_string(n));
    return ReadResult::TIMED_OUT;
  }
  return read(pipe, data, n) ? ReadResult::DONE : ReadResult::FAILED;
}

bool ScriptedCable::reopen() {
  log.push_back("reopen");
  return present;
}

void ScriptedCable::decode(const std::uint8_t* message, std::size_t n) {
  if (n == 2 && message[0] == 0x03) {
    const unsigned index = message[1] & 0x7F;
    std::uint32_t value = registers[index];
    // Scripted status values are used up one per read; after the last, registers[0] answers again.
    if (index == 0 && !status_values.empty()) {
      value = status_values.front();
      status_values.pop_front();
    }
    push_word(value);
  } else if (n == 6 && message[0] == 0x03 && (message[1] & 0x80) != 0) {
    registers[message[1] & 0x7F] = word_at(message + 2);
    push_word(0);  // the acknowledgement
  } else if (n == 18 && message[0] == 0x00 && message[1] == 0x04) {
    const std::uint32_t code = word_at(message + 2);
    const std::uint32_t address = word_at(message + 6);
    // A swallowed record returns before any state changes, so the earlier CRC and queued words
    // remain.
    if (unanswered[code] > 0) {
      --unanswered[code];
      return;
    }
    collecting_written_data_ = data_in_command(code);
    // The link check's own record is in neither command group, so the sum survives until it is
    // answered.
    if (collecting_written_data_) data_crc_ = 0;
    const bool scripted = command_replies.count(code) != 0;
    std::vector<std::uint32_t> reply = scripted ? command_replies[code] : std::vector<std::uint32_t>{};
    // The resident code replaces any scripted reply here, zero-padded to whole words: 5 bytes make
    // 2 words.
    if (code == 0xFFFF0006 && address == 0x03000000) {
      reply.assign((resident_code.size() + 3) / 4, 0);
      for (std::size_t i = 0; i < resident_code.size(); ++i)
        reply[i / 4] |= std::uint32_t{resident_code[i]} << (8 * (i % 4));
    }
    if (code == 0xFFFF0023 && !scripted) reply = {data_crc_};
    if (data_out_command(code)) {
      // A ROM read's reply is scripted as the ROM from the read's start; the
      // monitor sends the words the record asks for, no more.
      const std::uint32_t length = word_at(message + 10);
      // Rounds up, so a length of 6 keeps 2 words; a shorter reply is not extended.
      if (code == 0xFFFF0012) reply.resize(std::min<std::size_t>(reply.size(), length / 4 + (length % 4 != 0)));
      // Summed over the whole reply in wire byte order, before the host fetches any of it.
      data_crc_ = 0;
      for (std::uint32_t word : reply) {
        const std::uint8_t b[4] = {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                                   static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
        data_crc_ = static_cast<std::uint32_t>(crc32(data_crc_, b, 4));
      }
    }
    for (std::uint32_t word : reply) target_words_.push_back(word);
  } else if ((n == 3 || n == 64) && message[0] == 0x01) {
    // Words the target does not have never come: the read that wants them fails.
    for (unsigned count = message[1] | message[2] << 8; count > 0 && !target_words_.empty(); --count) {
      // The count is in words: 01 00 04 asks for 0x400, which is 4096 bytes.
      push_word(target_words_.front());
      target_words_.pop_front();
    }
  }
}

// The part includes the from entry and stops before to. An empty from starts at the beginning; one
// that never occurs gives an empty result, and a missing to runs to the end.
std::vector<std::string> ScriptedCable::log_between(const std::string& from, const std::string& to) const {
  std::vector<std::string> part;
  bool inside = from.empty();
  for (const std::string& entry : log) {
    if (!inside) {
      inside = entry == from;
      if (!inside) continue;
    } else if (entry == to) {
      break;
    }
    part.push_back(entry);
  }
  return part;
}

RunResult run_slotio(const std::vector<std::string>& arguments, ScriptedCable& cable, bool windows) {
  std::ostringstream out;
  const int status = slotio::run(arguments, cable, out, slotio::DriverOptions{.upper_case_program_name = windows});
  return {status, out.str()};
}
