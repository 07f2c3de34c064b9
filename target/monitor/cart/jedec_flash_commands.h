// Command values of the JEDEC-style command set that some cartridge ROM chips
// speak, and the bus addresses of its unlock cycles (word mode: words 0x555
// and 0x2AA).
#pragma once

#include <stdint.h>

#include "cart/cartridge_bus.h"

namespace target {

inline constexpr uintptr_t FLASH_JEDEC_UNLOCK1_ADDRESS = 0x08000AAA;
inline constexpr uintptr_t FLASH_JEDEC_UNLOCK2_ADDRESS = 0x08000554;
inline constexpr uint16_t FLASH_JEDEC_UNLOCK1 = 0xAA;
inline constexpr uint16_t FLASH_JEDEC_UNLOCK2 = 0x55;
inline constexpr uint16_t FLASH_JEDEC_AUTOSELECT = 0x90;
inline constexpr uint16_t FLASH_JEDEC_RESET = 0xF0;
inline constexpr uint16_t FLASH_JEDEC_ERASE_SETUP = 0x80;
inline constexpr uint16_t FLASH_JEDEC_SECTOR_ERASE = 0x30;
inline constexpr uint16_t FLASH_JEDEC_PROGRAM = 0xA0;

// The two unlock cycles that open every command of the set.
inline void jedec_unlock() {
  rom_write(FLASH_JEDEC_UNLOCK1_ADDRESS, FLASH_JEDEC_UNLOCK1);
  rom_write(FLASH_JEDEC_UNLOCK2_ADDRESS, FLASH_JEDEC_UNLOCK2);
}

// The unlock cycles and a command at the first unlock address.
inline void jedec_command(uint16_t command) {
  jedec_unlock();
  rom_write(FLASH_JEDEC_UNLOCK1_ADDRESS, command);
}

}  // namespace target
