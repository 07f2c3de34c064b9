// Bounded waits on the chips' status: a chip that never reports ready must not
// hang the monitor, which still owes the host its reply and the rest of a
// command's data.
#pragma once

#include <stdint.h>

#include "cart/cartridge_bus.h"
#include "cart/flash_commands.h"

namespace target {

// Reads for a slow operation of the chip (lock-bit changes, block erase take up
// to seconds): about 5 s of polling at the slowest wait states.
inline constexpr uint32_t FLASH_POLL_LIMIT = 0x600000;
// Reads for one word, buffer or page program, which takes well under a millisecond.
inline constexpr uint32_t FLASH_WORD_POLL_LIMIT = 0x4000;

// Intel-style status register.
inline constexpr uint16_t FLASH_STATUS_READY = 0x80;
// Erase error, program error, programming voltage low, block locked.
inline constexpr uint16_t FLASH_STATUS_ERRORS = 0x3A;

// JEDEC-style status, read at any address of a busy chip.
inline constexpr uint16_t FLASH_JEDEC_TOGGLE = 0x40;
inline constexpr uint16_t FLASH_JEDEC_TIMED_OUT = 0x20;

// Reads the 16-bit status at `address` until bit 7 is set, at most `reads`
// times. False when it never was.
inline bool wait_status_ready(uintptr_t address, uint32_t reads) {
  for (; reads != 0; --reads)
    if (rom_read(address) & FLASH_STATUS_READY) return true;
  return false;
}

// Reads at `address` until bit 7 is set, at most `reads` times, for a chip
// that reads status on its own after a program or erase command. Returns the
// last value read: bit 7 clear when the chip never got ready.
inline uint16_t read_until_ready(uintptr_t address, uint32_t reads) {
  uint16_t status = 0;
  for (; reads != 0; --reads) {
    status = rom_read(address);
    if (status & FLASH_STATUS_READY) break;
  }
  return status;
}

// The same with a read-status command before every read.
inline uint16_t poll_status(uintptr_t address, uint32_t reads) {
  uint16_t status = 0;
  for (; reads != 0; --reads) {
    rom_write(address, FLASH_READ_STATUS);
    status = rom_read(address);
    if (status & FLASH_STATUS_READY) break;
  }
  return status;
}

}  // namespace target
