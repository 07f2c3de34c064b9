// Command values of the Intel-style command set, which most of the cartridge
// ROM chips and the large flash save speak. The JEDEC-style set is in
// jedec_flash_commands.h.
#pragma once

#include <stdint.h>

namespace target {

inline constexpr uint16_t FLASH_READ_ARRAY = 0xFF;
inline constexpr uint16_t FLASH_READ_IDENTIFIER = 0x90;
inline constexpr uint16_t FLASH_READ_STATUS = 0x70;
inline constexpr uint16_t FLASH_CLEAR_STATUS = 0x50;
inline constexpr uint16_t FLASH_LOCK_SETUP = 0x60;
inline constexpr uint16_t FLASH_CONFIRM = 0xD0;
inline constexpr uint16_t FLASH_BLOCK_ERASE = 0x20;
inline constexpr uint16_t FLASH_WORD_PROGRAM = 0x40;
inline constexpr uint16_t FLASH_BUFFERED_PROGRAM = 0xE8;
inline constexpr uint16_t FLASH_PAGE_PROGRAM = 0x41;  // the page-program pair's own command

}  // namespace target
