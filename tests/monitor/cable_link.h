// Cable operations for the tests, written out byte by byte as the cable
// expects them: a record is 0x00 0x04 and four little-endian words; a read of
// n words is 0x01 and n as two bytes; a write of n words is 0x02 and n; a
// register read is 0x03 and the index, a write 0x03, index + 0x80, the value.
#pragma once

#include <cstdint>
#include <vector>

#include "transport.h"

namespace monitor_test {

class CableLink {
 public:
  explicit CableLink(slotio::Transport& transport) : t_(transport) {}

  // False when a message was refused or a read did not complete.
  bool send_record(uint32_t code, uint32_t address, uint32_t length, uint32_t extra);
  bool read_words(std::vector<uint32_t>& words, uint32_t n);
  bool write_words(const std::vector<uint32_t>& words);
  bool read_register(uint8_t index, uint32_t& value);
  bool write_register(uint8_t index, uint32_t value);

  // The cold bring-up up to the upload: resynchronise, wait for status 3,
  // then the size word and the image's words.
  bool upload(const std::vector<uint8_t>& image);

 private:
  slotio::Transport& t_;
};

std::vector<uint32_t> words_of(const std::vector<uint8_t>& bytes);

}  // namespace monitor_test
