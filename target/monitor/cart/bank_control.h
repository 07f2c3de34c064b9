// The cartridge mapper's registers, reached by writes into the ROM window,
// each after the unlock sequence. A cartridge without a mapper takes the same
// writes as plain ROM writes; nothing here reads anything back.
#pragma once

#include <stdint.h>

namespace target {

void mapper_unlock();
// value: the ROM bank value in 32 KB units (0x000, 0x400, 0x800, 0xC00 in use,
// 0x010 for the mapper probe). Writes only when it differs from current_rom_bank.
void select_rom_bank(uint16_t value);
// n: the 64 KB save bank, low four bits used.
void select_save_bank(uint16_t n);
void mapper_setup();

inline constexpr uintptr_t MAPPER_ROM_BANK_REGISTER = 0x096B592E;
inline constexpr uintptr_t MAPPER_SAVE_BANK_REGISTER = 0x0942468A;
inline constexpr uintptr_t MAPPER_SETUP_REGISTER = 0x09E2468A;
inline constexpr uint16_t MAPPER_SETUP_VALUE = 0x9413;

// The bank value and window offset of a halfword index into the whole ROM.
inline uint16_t rom_bank_of_halfword(uint32_t h) { return static_cast<uint16_t>((h >> 14) & 0xFC00); }
inline uint32_t window_index_of_halfword(uint32_t h) { return h & 0xFFFFFF; }

}  // namespace target
