#include "scripted_cable.h"

#include <cstdio>
#include <sstream>

#include "driver.h"
#include "pause.h"

namespace {

ScriptedCable* current_cable = nullptr;

void logged_sleep(unsigned milliseconds) {
  if (current_cable != nullptr) current_cable->log.push_back("sleep " + std::to_string(milliseconds));
}

std::uint32_t word_at(const std::uint8_t* bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace

std::string hex_bytes(const std::uint8_t* bytes, std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", bytes[i]);
    text += byte;
  }
  return text;
}

ScriptedCable::ScriptedCable() {
  current_cable = this;
  slotio::set_sleep_function(logged_sleep);
}

ScriptedCable::~ScriptedCable() {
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
  if (++writes_ == fail_write_number) {
    log.push_back("failed write");
    return false;
  }
  if (pipe == 0) {
    log.push_back("msg " + hex_bytes(bytes, n));
    decode(bytes, n);
  } else {
    log.push_back((pipe == 2 ? "out " : "write to pipe " + std::to_string(pipe) + " ") + std::to_string(n));
    out_data.insert(out_data.end(), bytes, bytes + n);
  }
  return true;
}

bool ScriptedCable::read(int pipe, void* data, std::size_t n) {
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
    if (unanswered[code] > 0) {
      --unanswered[code];
      return;
    }
    for (std::uint32_t word : command_replies[code]) target_words_.push_back(word);
  } else if ((n == 3 || n == 64) && message[0] == 0x01) {
    // Words the target does not have never come: the read that wants them fails.
    for (unsigned count = message[1] | message[2] << 8; count > 0 && !target_words_.empty(); --count) {
      push_word(target_words_.front());
      target_words_.pop_front();
    }
  }
}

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
