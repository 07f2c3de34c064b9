// What ROM the cartridge holds: which flash chips answer in the ROM window (by
// their identifier codes), or a mask ROM (by its header, sized by the empty
// bus past its end). Sets rom_kind, rom_size, block_size and top_boot.
#pragma once

namespace target {

// Reads cart_flags: only a cartridge whose mapper answered (2) is looked at
// beyond its first 32 MB. Leaves some chips in identifier or autoselect mode;
// the caller returns them to read mode.
void detect_rom();

// Clears the lock bits of every block of the chips in the selected 32 MB bank
// (single chips and both chips of a pair) and leaves them reading array.
void unlock_all_blocks();

}  // namespace target
