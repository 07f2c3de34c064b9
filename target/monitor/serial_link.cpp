#include "serial_link.h"

#include "checks_build.h"
#include "io_registers.h"
#include "link_check.h"
#include "serial_transfer.h"

namespace target {

namespace {

// Volatile orders only the register and buffer accesses: left to itself the
// compiler moved a word's CRC step ahead of the stores that arm its transfer,
// and could as well sink it past the poll, outside the wait either way. These
// two empty statements pin the work between them. The first hands `value` on
// only after the accesses before it; the second needs `value` done by then.
template <typename T>
[[gnu::always_inline]] inline void after_the_arming(T& value) {
  asm volatile("" : "+r"(value) : : "memory");
}
template <typename T>
[[gnu::always_inline]] inline void done_before_the_poll(const T& value) {
  asm volatile("" : : "r"(value) : "memory");
}

// Where the words of a buffer come from and go to: whole words where it is
// 4-byte aligned, 16-bit halves (low half first) where it is only 2-byte
// aligned.
struct WordSource {
  const volatile uint32_t* at;
  uint32_t next() { return *at++; }
};
struct HalfSource {
  const volatile uint16_t* at;
  uint32_t next() {
    const uint32_t low = at[0];
    const uint32_t high = at[1];
    at += 2;
    return low | high << 16;
  }
};
struct WordSink {
  volatile uint32_t* at;
  void put(uint32_t word) { *at++ = word; }
};
struct HalfSink {
  volatile uint16_t* at;
  void put(uint32_t word) {
    at[0] = static_cast<uint16_t>(word);
    at[1] = static_cast<uint16_t>(word >> 16);
    at += 2;
  }
};

// Where the words of memory on an 8-bit bus come from and go to: a byte at a
// time. A stored word is read back at once; `differs` collects the bits that
// came back otherwise.
struct ByteSource {
  const volatile uint8_t* at;
  uint32_t next() {
    uint32_t word = at[0];
    word |= at[1] << 8;
    word |= at[2] << 16;
    word |= at[3] << 24;
    at += 4;
    return word;
  }
};
struct ByteSink {
  volatile uint8_t* at;
  uint32_t& differs;
  void put(uint32_t word) {
    at[0] = static_cast<uint8_t>(word);
    at[1] = static_cast<uint8_t>(word >> 8);
    at[2] = static_cast<uint8_t>(word >> 16);
    at[3] = static_cast<uint8_t>(word >> 24);
    if constexpr (tethra::CHECKS_BUILT) {
      uint32_t back = at[0];
      back |= at[1] << 8;
      back |= at[2] << 16;
      back |= at[3] << 24;
      differs |= back ^ word;
    }
    at += 4;
  }
};

struct MadeSource {
  WordMaker make;
  void* state;
  uint32_t next() { return make(state); }
};

// The next word is armed as soon as the last one is in and read out of the
// data register; the last one's store and CRC step then run while the next
// one is on the link. Only the read and the arming lie between two words.
template <typename Sink>
[[gnu::always_inline]] inline void receive_words(uint32_t count, Sink sink) {
  uint32_t crc = link_crc;
  start_transfer();
  for (;;) {
    finish_transfer();
    uint32_t word = IO_SIO_DATA.read();
    const bool more = --count != 0;
    if (more) start_transfer();
    after_the_arming(word);
    sink.put(word);
    crc = crc_add_word(crc, word);
    if (!more) break;
    done_before_the_poll(crc);
  }
  link_crc = crc;
}

// Each word is loaded and its CRC step taken while the word before it is on
// the link: between two words lie only the poll's end, the store to the data
// register and the arming.
template <typename Source>
[[gnu::always_inline]] inline void send_words(uint32_t count, Source source) {
  uint32_t crc = link_crc;
  uint32_t word = source.next();
  IO_SIO_DATA.write(word);
  start_transfer();
  for (;;) {
    after_the_arming(word);
    crc = crc_add_word(crc, word);
    if (--count == 0) break;
    word = source.next();
    done_before_the_poll(crc);
    done_before_the_poll(word);
    finish_transfer();
    IO_SIO_DATA.write(word);
    start_transfer();
  }
  finish_transfer();
  link_crc = crc;
}

}  // namespace

void serial_init() {
  IO_SIO_DATA_LOW.write(0xAAAA);
  IO_SIO_DATA_HIGH.write(0x5555);
  IO_SIO_MODE.write(SIO_MODE_BY_CONTROL);
  IO_SIO_CONTROL.write(SIO_32BIT_IDLE_HIGH);
}

void serial_receive(uint32_t count, void* buffer) {
  if (count == 0) return;
  if (reinterpret_cast<uintptr_t>(buffer) % 4 == 0)
    receive_words(count, WordSink{static_cast<volatile uint32_t*>(buffer)});
  else
    receive_words(count, HalfSink{static_cast<volatile uint16_t*>(buffer)});
}

// Without cross-jumping: the compiler would otherwise share the arming's
// last store between the first word and the loop, a branch before the word
// starts.
[[gnu::optimize("no-crossjumping")]] void serial_send(uint32_t count, const void* buffer) {
  if (count == 0) return;
  if (reinterpret_cast<uintptr_t>(buffer) % 4 == 0)
    send_words(count, WordSource{static_cast<const volatile uint32_t*>(buffer)});
  else
    send_words(count, HalfSource{static_cast<const volatile uint16_t*>(buffer)});
}

bool serial_receive_bytes(uint32_t count, volatile uint8_t* memory) {
  uint32_t differs = 0;
  if (count != 0) receive_words(count, ByteSink{memory, differs});
  return differs == 0;
}

[[gnu::optimize("no-crossjumping")]] void serial_send_bytes(uint32_t count, const volatile uint8_t* memory) {
  if (count != 0) send_words(count, ByteSource{memory});
}

[[gnu::optimize("no-crossjumping")]] void serial_send_made(uint32_t count, WordMaker next, void* state) {
  if (count != 0) send_words(count, MadeSource{next, state});
}

}  // namespace target
