// The large flash save: a 16-bit Intel-style chip at cartridge offset
// 0x1F00000, written in 8 KB sectors at 0x0DF00000 and read at 0x09F00000.
#pragma once

#include <stdint.h>

namespace target {

inline constexpr uintptr_t LARGE_FLASH_BASE = 0x0DF00000;
// Status, clear status and read array go to the chip's last halfword.
inline constexpr uintptr_t LARGE_FLASH_STATUS = 0x0DFFFFFE;
inline constexpr uint32_t LARGE_FLASH_SECTOR_BYTES = 0x2000;

// Writes c1 and then c2 to p, waits for the chip to be ready (at most `polls`
// status reads), clears the status and returns the chip to reading its array.
// False when it never got ready or its status showed an error.
bool large_flash_command(uintptr_t p, uint16_t c1, uint16_t c2, uint32_t polls);

// Programs sector s (0 to 0x7E) of the command whose sectors are first_sector
// up to first_sector + sectors - 1, from 8192 bytes at `source`. Every sector
// the command does not cover keeps its contents. False when a step failed or
// s is no sector of the save.
bool large_flash_write_sector(uint32_t s, const uint8_t* source, uint32_t first_sector, uint32_t sectors);

// Where the blocks' copies are kept while a block is erased under a write:
// 64 KB of the work buffer past the command's data. 0 when they do not fit.
uintptr_t large_flash_copy_area(uint32_t data_bytes);

}  // namespace target
