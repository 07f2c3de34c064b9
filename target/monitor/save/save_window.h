// The save window at 0x0E000000 sits on an 8-bit bus: a wider access would
// reach one byte and read it back repeated, so every access is a single byte.
#pragma once

#include <stdint.h>

#include "memory_map.h"

namespace target {

inline volatile uint8_t& save_byte(uint32_t offset) {
  return *reinterpret_cast<volatile uint8_t*>(SAVE_WINDOW_ADDRESS + offset);
}

}  // namespace target
