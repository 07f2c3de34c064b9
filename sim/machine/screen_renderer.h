// Renders what the display shows from the display registers, palette and
// video RAM: the text backgrounds (modes 0 and 1) and the bitmap of modes 3,
// 4 and 5 (background 2; modes 4 and 5 show the page that DISPCNT bit 4
// selects, at 0x06000000 or 0x0600A000). Not modelled: objects, mode 2 and the
// affine background of mode 1 (each noted when used), the bitmap's affine
// parameters (taken as the identity that they are after reset), windows,
// blending and mosaic.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tethrasim {

inline constexpr int SCREEN_WIDTH = 240;
inline constexpr int SCREEN_HEIGHT = 160;

struct DisplayState {
  uint16_t dispcnt = 0;
  uint16_t bgcnt[4] = {};
  uint16_t hofs[4] = {};
  uint16_t vofs[4] = {};
  const uint8_t* palette = nullptr;  // 1 KB
  const uint8_t* vram = nullptr;     // 96 KB
};

// 240 x 160 pixels, 0xRRGGBB, rows top to bottom. What the renderer leaves
// out (modes or layers it does not model) goes to `notes`.
std::vector<uint32_t> render_screen(const DisplayState& display, std::vector<std::string>* notes = nullptr);

// The screen's colour of a 15-bit palette value.
uint32_t rgb_of(uint16_t colour);

}  // namespace tethrasim
