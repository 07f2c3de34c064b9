// A cable for tests: it decodes the host's messages as the real cable does,
// answers from scripted registers and target replies, and logs every exchange
// (and every sleep) in order, with message bytes in hex, so that tests can
// state the expected wire literally.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "transport.h"

class ScriptedCable : public slotio::Transport {
 public:
  ScriptedCable();
  ~ScriptedCable() override;

  // --- the script
  bool present = true;
  std::uint32_t registers[128] = {};
  // Successive values of REG_STATUS reads; once used up, registers[0] answers.
  std::deque<std::uint32_t> status_values;
  // What the target sends back for each command code.
  std::map<std::uint32_t, std::vector<std::uint32_t>> command_replies;
  // Bytes waiting in pipe 1 before the run (stale words of an earlier run).
  std::deque<std::uint8_t> pipe_in;
  // Commands the target leaves unanswered, by code, so many times (a monitor
  // that an earlier run left in the middle of a command).
  std::map<std::uint32_t, int> unanswered;
  // Transfers that fail: the nth write (counting from 1) / read, or 0 for none.
  int fail_write_number = 0;
  int fail_read_number = 0;
  // What CMD_READ_MEM at 0x03000000 reads, whatever command_replies says: the
  // resident monitor's code. By default the code this slotio carries (a
  // monitor of this build).
  std::vector<std::uint8_t> resident_code;
  // CMD_TRANSFER_CRC is answered, unless command_replies scripts it, with
  // zlib's CRC of the data words of the last data-moving command: the words
  // pipe 2 carried after its record, or the words it was scripted to reply.
  // A word nobody asked for (stray bytes on the cable) put into pipe 1 as the
  // nth message on pipe 0 (counting from 1) arrives, ahead of its reply; 0 for none.
  int stray_word_at_message = 0;
  std::uint32_t stray_word = 0xEEEEEEEE;
  // Hang guard: after this many transfers every read fails, so that a host
  // loop that never ends fails its test instead of running for ever.
  int transfer_budget = 1000000;

  // --- what happened
  // "open", "msg 03 01" (pipe 0, every byte), "out 29168" (pipe 2, byte count),
  // "in 4" (pipe 1, byte count), "sleep 200".
  std::vector<std::string> log;
  std::vector<std::uint8_t> out_data;  // everything written to pipe 2, in order

  void push_word(std::uint32_t word);
  void push_words(const std::vector<std::uint32_t>& words);
  // Words the target sends for reads that no command asked for: a loaded
  // program's requests. They come, in order, as read messages ask for them.
  void target_sends(const std::vector<std::uint32_t>& words);

  bool open() override;
  bool write(int pipe, const void* data, std::size_t n) override;
  bool read(int pipe, void* data, std::size_t n) override;
  // A read whose bytes are not there times out ("timed out read N").
  ReadResult read_within(int pipe, void* data, std::size_t n, unsigned milliseconds) override;
  bool reopen() override;  // "reopen"

  // The log from the first entry equal to `from` (or from the start when
  // empty), up to but not including the first entry equal to `to` after it.
  std::vector<std::string> log_between(const std::string& from, const std::string& to) const;

 private:
  void decode(const std::uint8_t* message, std::size_t n);
  std::deque<std::uint32_t> target_words_;
  std::uint32_t data_crc_ = 0;
  bool collecting_written_data_ = false;
  int writes_ = 0;
  int messages_ = 0;
  int reads_ = 0;
};

// Runs the driver in-process against `cable`, with free sleeps logged in it.
struct RunResult {
  int status;
  std::string output;
};
RunResult run_slotio(const std::vector<std::string>& arguments, ScriptedCable& cable, bool windows = false);

std::string hex_bytes(const std::uint8_t* bytes, std::size_t n);
