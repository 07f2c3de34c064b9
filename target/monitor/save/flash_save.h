// Writing the flash save chips of the save window: 4 KB sectors, erased and
// programmed a byte at a time, or in 128-byte pages on the page chip.
#pragma once

#include <stdint.h>

namespace target {

inline constexpr uint32_t FLASH_SAVE_SECTOR_BYTES = 0x1000;

// Switches a 128 KB chip to its 64 KB half b (the low 8 bits are written).
void flash1m_select_bank(uint32_t b);

// Starts the erase of sector s, on the chips that erase before they program
// (the 128 KB ones in the sector's bank), and returns at once: the chip
// erases by itself while the CPU does other work, such as taking the
// sector's data off the link. False, with nothing started, on the page chip.
bool flash_save_begin_erase(uint32_t s);

// Erases (where the chip needs it) and programs sector s from 4096 bytes at
// `source`, by current_save_type and save_chip_index, and reads it back;
// `erase_begun`: flash_save_begin_erase(s) came first and returned true, and
// only the end of that erase is waited for. False when a wait ran out, the
// chip reported a time-out, or the sector does not hold the data; the chip is
// then back in read mode and the sector holds no defined contents.
bool flash_save_write_sector(uint32_t s, const uint8_t* source, bool erase_begun = false);

}  // namespace target
