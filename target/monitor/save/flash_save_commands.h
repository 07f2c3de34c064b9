// The command cycles of the flash save chips in the save window: every one is
// a byte write, the first two of a command always 0xAA to 0x5555 and 0x55 to
// 0x2AAA.
#pragma once

#include <stdint.h>

#include "save/save_window.h"

namespace target {

inline constexpr uint32_t FLASH_SAVE_COMMAND1 = 0x5555;
inline constexpr uint32_t FLASH_SAVE_COMMAND2 = 0x2AAA;
inline constexpr uint8_t FLASH_SAVE_IDENTIFIER = 0x90;
inline constexpr uint8_t FLASH_SAVE_RESET = 0xF0;  // leaves identifier mode; read mode
inline constexpr uint8_t FLASH_SAVE_ERASE_SETUP = 0x80;
inline constexpr uint8_t FLASH_SAVE_SECTOR_ERASE = 0x30;
inline constexpr uint8_t FLASH_SAVE_PROGRAM = 0xA0;
inline constexpr uint8_t FLASH_SAVE_BANK = 0xB0;

[[gnu::always_inline]] inline void flash_save_unlock() {
  save_byte(FLASH_SAVE_COMMAND1) = 0xAA;
  save_byte(FLASH_SAVE_COMMAND2) = 0x55;
}

[[gnu::always_inline]] inline void flash_save_command(uint8_t command) {
  flash_save_unlock();
  save_byte(FLASH_SAVE_COMMAND1) = command;
}

}  // namespace target
