// A piece of a programming command's data, as the window of the selected ROM
// bank sees it.
#pragma once

#include <stdint.h>

namespace target {

inline constexpr uint16_t ERASED_HALFWORD = 0xFFFF;  // programs no bit

// A pair's unit covers whole aligned slots of the window; where a slot reaches
// before the piece's first halfword or past its last, it holds
// ERASED_HALFWORD, so only the piece's data is programmed and each chip's part
// of a unit stays inside one buffer line.
struct Piece {
  const volatile uint16_t* data;
  uint32_t first;  // window index of data[0]
  uint32_t count;
  [[gnu::always_inline]] uint16_t at(uint32_t window_index) const {
    const uint32_t i = window_index - first;
    return i < count ? data[i] : ERASED_HALFWORD;
  }
};

}  // namespace target
