// One 32-bit transfer of the serial port on the cable's clock: arming it, and
// waiting for its end. Inline, so that the loops that keep a word on the
// link while they work reach the arming straight from their last look at a
// chip, without a call between.
#pragma once

#include <stdint.h>

#include "io_registers.h"

namespace target {

// No transfer running, the output high: the set-up value.
inline constexpr uint16_t SIO_32BIT_IDLE_HIGH = SIO_32BIT_MODE | SIO_EXTERNAL_CLOCK | SIO_OUTPUT_HIGH;
// The same with the output low.
inline constexpr uint16_t SIO_32BIT_IDLE_LOW = SIO_32BIT_MODE | SIO_EXTERNAL_CLOCK;
// Arms one 32-bit transfer.
inline constexpr uint16_t SIO_32BIT_START = SIO_32BIT_MODE | SIO_EXTERNAL_CLOCK | SIO_OUTPUT_HIGH | SIO_START;

// Arms one transfer; the cable clocks its 32 bits while the CPU goes on.
[[gnu::always_inline]] inline void start_transfer() {
  IO_SIO_CONTROL.write(SIO_32BIT_IDLE_LOW);
  IO_SIO_CONTROL.write(SIO_32BIT_START);
}

// Waits until the cable has clocked all 32 bits.
[[gnu::always_inline]] inline void finish_transfer() {
  while (IO_SIO_CONTROL.read() & SIO_BUSY) {
  }
}

// One word of a receive whose loop works while the word is on the link:
// serial_arm_word arms it, serial_take_word waits until it is in and returns
// it, arming the next one at once with `arm_next`. The caller counts the
// words in the link's CRC.
[[gnu::always_inline]] inline void serial_arm_word() { start_transfer(); }
[[gnu::always_inline]] inline uint32_t serial_take_word(bool arm_next) {
  // The arming's values in registers, and the choice made, before the wait:
  // after it only the read of the word and the two stores.
  uint16_t low = SIO_32BIT_IDLE_LOW, start = SIO_32BIT_START;
  asm("" : "+r"(low), "+r"(start));
  if (!arm_next) {
    finish_transfer();
    return IO_SIO_DATA.read();
  }
  finish_transfer();
  const uint32_t word = IO_SIO_DATA.read();
  IO_SIO_CONTROL.write(low);
  IO_SIO_CONTROL.write(start);
  return word;
}

}  // namespace target
