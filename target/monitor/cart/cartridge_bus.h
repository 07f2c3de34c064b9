// Accesses to the cartridge's ROM space. Every command written to a flash chip
// or the mapper, and every identifier or status read, is one 16-bit access:
// the chips sit on a 16-bit bus and decode the halfword they are given.
#pragma once

#include <stdint.h>

#include "memory_map.h"

namespace target {

inline void rom_write(uintptr_t address, uint16_t value) { *reinterpret_cast<volatile uint16_t*>(address) = value; }
inline uint16_t rom_read(uintptr_t address) { return *reinterpret_cast<volatile uint16_t*>(address); }
inline uint32_t rom_read_word(uintptr_t address) { return *reinterpret_cast<volatile uint32_t*>(address); }

}  // namespace target
