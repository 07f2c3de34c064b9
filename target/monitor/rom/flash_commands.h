// Command values of the two flash command sets the cartridge chips speak, and
// the bus addresses of the JEDEC-style unlock cycles (word mode: words 0x555
// and 0x2AA).
#pragma once

#include <stdint.h>

namespace target {

// Intel-style.
inline constexpr uint16_t FLASH_READ_ARRAY = 0xFF;
inline constexpr uint16_t FLASH_READ_IDENTIFIER = 0x90;
inline constexpr uint16_t FLASH_READ_STATUS = 0x70;
inline constexpr uint16_t FLASH_CLEAR_STATUS = 0x50;
inline constexpr uint16_t FLASH_LOCK_SETUP = 0x60;
inline constexpr uint16_t FLASH_CONFIRM = 0xD0;

// JEDEC-style.
inline constexpr uintptr_t FLASH_JEDEC_UNLOCK1_ADDRESS = 0x08000AAA;
inline constexpr uintptr_t FLASH_JEDEC_UNLOCK2_ADDRESS = 0x08000554;
inline constexpr uint16_t FLASH_JEDEC_UNLOCK1 = 0xAA;
inline constexpr uint16_t FLASH_JEDEC_UNLOCK2 = 0x55;
inline constexpr uint16_t FLASH_JEDEC_AUTOSELECT = 0x90;
inline constexpr uint16_t FLASH_JEDEC_RESET = 0xF0;

}  // namespace target
