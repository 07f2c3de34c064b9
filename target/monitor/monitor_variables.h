// The monitor's variables that last from one command to the next. Each is set
// by the command named beside it and read by others; none has a meaning before
// that command has run, except current_rom_bank (see monitor_variables.cpp).
#pragma once

#include <stdint.h>

namespace target {

extern uint16_t current_save_type;  // CMD_DETECT_SAVE: a SaveType code
extern uint16_t save_chip_index;    // CMD_DETECT_SAVE: which flash save chip
extern uint8_t cart_flags;          // CMD_IDENTIFY: cartridge kind 0, 1 or 2
extern uint32_t rom_kind;           // CMD_IDENTIFY: a RomKind code
extern uint32_t rom_size;           // CMD_IDENTIFY: bytes
extern uint32_t block_size;         // CMD_IDENTIFY: bytes of one erase block
extern uint32_t top_boot;           // CMD_IDENTIFY: boot blocks at the top
extern uint16_t current_rom_bank;   // every ROM bank selection: the bank register's value
extern bool save_write_failed;      // save writes: a wait ran out or a chip reported an error

// The values of cart_flags.
inline constexpr uint8_t CART_PLAIN = 0;        // no mapper; an appended image starts at 4 MB + 32 KB
inline constexpr uint8_t CART_OTHER = 1;        // the ROM bank switch changed the window, or a blank ROM
inline constexpr uint8_t CART_MAPPED_SAVE = 2;  // the mapper answered the save-bank probe

// What current_rom_bank holds before the first selection: a value no caller
// ever asks for, so that first selection always reaches the cartridge.
inline constexpr uint16_t ROM_BANK_UNKNOWN = 0xFFFF;

}  // namespace target
