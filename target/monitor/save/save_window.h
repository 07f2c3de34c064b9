// The save window at 0x0E000000 sits on an 8-bit bus: a wider access would
// reach one byte and read it back repeated, so every access is a single byte,
// except the status reads of the flash save chips' toggle wait.
#pragma once

#include <stdint.h>

#include "memory_map.h"

namespace target {

inline volatile uint8_t& save_byte(uint32_t offset) {
  return *reinterpret_cast<volatile uint8_t*>(SAVE_WINDOW_ADDRESS + offset);
}

// `offset` even: the byte at it, twice.
inline uint16_t save_halfword(uint32_t offset) {
  return *reinterpret_cast<volatile uint16_t*>(SAVE_WINDOW_ADDRESS + offset);
}

// Save offsets reach the window modulo its 64 KB.
inline constexpr uint32_t SAVE_WINDOW_BYTES = 0x10000;

}  // namespace target
