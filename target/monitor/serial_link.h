// Word transfers through the serial port, clocked by the cable. Every wait is
// unbounded: the cable decides when a word moves.
#pragma once

#include <stdint.h>

namespace target {

// Leaves 0x5555AAAA in the data register: the first word shifted out.
void serial_init();

// Buffers need only 2-byte alignment: one 4-byte aligned is read and written
// in whole words, else in 16-bit halves, low half first. A count of 0 returns
// at once and arms nothing.
void serial_receive(uint32_t count, void* buffer);
void serial_send(uint32_t count, const void* buffer);

// Words to and from memory on an 8-bit bus (the save window), from `memory`
// on: every access a single byte, in ascending order, each word's lowest byte
// at the lowest address. Each word received is stored, and where the build
// checks (checks_build.h) read back, while the next one is on the link; the
// result is false when a byte read back other than it was stored. Each word
// sent is read while the one before it is on the link. A count of 0 returns
// at once and arms nothing.
bool serial_receive_bytes(uint32_t count, volatile uint8_t* memory);
void serial_send_bytes(uint32_t count, const volatile uint8_t* memory);

// Words that `next` makes from `state`, one at a time: each is made while the
// word before it is on the link. A count of 0 returns at once and arms nothing.
using WordMaker = uint32_t (*)(void* state);
void serial_send_made(uint32_t count, WordMaker next, void* state);

// One word at a time, for a receive that works while each is on the link:
// serial_transfer.h.

// One reply word.
inline void send_word(uint32_t value) { serial_send(1, &value); }

}  // namespace target
