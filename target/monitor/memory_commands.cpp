// CMD_READ_MEM, CMD_WRITE_MEM and CMD_SEARCH_MEM: target memory through the
// link, straight from and to the addressed memory with no staging copy.
#include "command_handlers.h"
#include "memory_map.h"
#include "serial_link.h"

namespace target {

namespace {

// At an odd address a halfword access would be misaligned, so each word is
// moved as four byte accesses, lowest address first.
void send_bytes_as_words(uint32_t words, const volatile uint8_t* bytes) {
  for (; words != 0; --words, bytes += 4) {
    const uint32_t word = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    send_word(word);
  }
}

void receive_words_as_bytes(uint32_t words, volatile uint8_t* bytes) {
  for (; words != 0; --words, bytes += 4) {
    uint32_t word;
    serial_receive(1, &word);
    bytes[0] = static_cast<uint8_t>(word);
    bytes[1] = static_cast<uint8_t>(word >> 8);
    bytes[2] = static_cast<uint8_t>(word >> 16);
    bytes[3] = static_cast<uint8_t>(word >> 24);
  }
}

bool matches_at(const volatile uint8_t* memory, const uint8_t* pattern, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i)
    if (memory[i] != pattern[i]) return false;
  return true;
}

// The address of the first match of the pattern among the candidate offsets
// 0, step, 2 x step, ... up to length - pattern_length; 0 when none matches.
// A step of 0 would try offset 0 for ever: it is taken as 1, every offset.
uint32_t search_memory(uint32_t address, uint32_t length, uint32_t pattern_length, uint32_t step,
                       const uint8_t* pattern) {
  if (pattern_length > length) return 0;
  if (step == 0) step = 1;
  const uint32_t last = length - pattern_length;
  for (uint32_t offset = 0;; offset += step) {
    if (matches_at(reinterpret_cast<const volatile uint8_t*>(address + offset), pattern, pattern_length))
      return address + offset;
    if (last - offset < step) return 0;  // the next candidate would lie past the end (or wrap)
  }
}

}  // namespace

extern "C" void handle_read_mem(const CommandRecord& record) {
  const uint32_t words = words_for_bytes(record.length);
  if (record.address & 1)
    send_bytes_as_words(words, reinterpret_cast<const volatile uint8_t*>(record.address));
  else
    serial_send(words, reinterpret_cast<const void*>(record.address));
}

extern "C" void handle_write_mem(const CommandRecord& record) {
  const uint32_t words = words_for_bytes(record.length);
  if (record.address & 1)
    receive_words_as_bytes(words, reinterpret_cast<volatile uint8_t*>(record.address));
  else
    serial_receive(words, reinterpret_cast<void*>(record.address));
}

extern "C" void handle_search_mem(const CommandRecord& record) {
  const uint32_t pattern_length = record.extra & 0xFFFF;
  const uint32_t step = record.extra >> 16;
  serial_receive(words_for_bytes(pattern_length), work_buffer());
  send_word(search_memory(record.address, record.length, pattern_length, step, work_buffer()));
}

}  // namespace target
