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

// One reply word.
inline void send_word(uint32_t value) { serial_send(1, &value); }

}  // namespace target
