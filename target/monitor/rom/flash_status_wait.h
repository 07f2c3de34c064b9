// A bounded wait on an Intel-style status register: a chip that never reports
// ready must not hang the monitor, which still owes the host its reply.
#pragma once

#include <stdint.h>

#include "cartridge_bus.h"

namespace target {

// Reads for a slow operation of the chip (lock-bit changes, block erase take up
// to seconds): about 5 s of polling at the slowest wait states.
inline constexpr uint32_t FLASH_POLL_LIMIT = 0x600000;
// Reads for one word program, which takes well under a millisecond.
inline constexpr uint32_t FLASH_WORD_POLL_LIMIT = 0x4000;

inline constexpr uint16_t FLASH_STATUS_READY = 0x80;

// Reads the 16-bit status at `address` until bit 7 is set, at most `reads`
// times. False when it never was.
inline bool wait_status_ready(uintptr_t address, uint32_t reads) {
  for (; reads != 0; --reads)
    if (rom_read(address) & FLASH_STATUS_READY) return true;
  return false;
}

}  // namespace target
