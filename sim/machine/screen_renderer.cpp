/*
 * Turns display registers, palette and video RAM into one frame of 0xRRGGBB pixels, keeping
 * nothing between calls. render_screen deals with the blanked screen first, hands modes 3 to 5 to
 * render_bitmap, and otherwise sorts the enabled text backgrounds once and takes, for each pixel,
 * the first one whose palette index is not 0. Index 0 therefore never shows as a layer's own
 * colour; palette entry 0 appears as the backdrop.
 */
#include "machine/screen_renderer.h"

namespace tethrasim {

namespace {

constexpr uint32_t BG_VRAM_SIZE = 0x10000;  // text backgrounds fetch from the first 64 KB only

uint16_t read16(const uint8_t* p, uint32_t offset) { return static_cast<uint16_t>(p[offset] | (p[offset + 1] << 8)); }

// Palette index of background `bg` at screen pixel (x, y); 0 is transparent.
// Sets `palette_bank` for 16-colour tiles.
unsigned text_bg_pixel(const DisplayState& d, int bg, int x, int y) {
  uint16_t cnt = d.bgcnt[bg];
  uint32_t width = (cnt & 0x4000) ? 512 : 256;
  uint32_t height = (cnt & 0x8000) ? 512 : 256;
  // The scrolled position wraps at the background's own size: with a scroll of 300 and a width of
  // 256, x = 0 reads column 44.
  uint32_t bx = (static_cast<uint32_t>(x) + (d.hofs[bg] & 0x1FF)) % width;
  uint32_t by = (static_cast<uint32_t>(y) + (d.vofs[bg] & 0x1FF)) % height;

  // 32 x 32-entry screen blocks of 2 KB, side by side, then below.
  uint32_t block = (bx / 256) + (by / 256) * (width / 256);
  uint32_t map_base = ((cnt >> 8) & 0x1F) * 0x800u;
  // Two bytes per entry. In a 512-wide background, bx = 300 and by = 20 give block 1, row 2,
  // column 5: 0x800 + (2 * 32 + 5) * 2 bytes past map_base.
  uint32_t entry_at = map_base + block * 0x800u + (((by % 256) / 8) * 32 + (bx % 256) / 8) * 2;
  // A map base of 31 puts the first block at 0xF800, so a second block would start at 0x10000;
  // entries from there on count as transparent.
  if (entry_at + 1 >= BG_VRAM_SIZE) return 0;
  uint16_t entry = read16(d.vram, entry_at);

  uint32_t tile = entry & 0x3FF;
  uint32_t px = bx % 8, py = by % 8;
  if (entry & 0x0400) px = 7 - px;
  if (entry & 0x0800) py = 7 - py;
  uint32_t tile_base = ((cnt >> 2) & 3) * 0x4000u;
  if (cnt & 0x80) {
    uint32_t at = tile_base + tile * 64 + py * 8 + px;
    return at < BG_VRAM_SIZE ? d.vram[at] : 0;
  }
  // Two pixels share a byte, the left one in the low four bits.
  uint32_t at = tile_base + tile * 32 + py * 4 + px / 2;
  if (at >= BG_VRAM_SIZE) return 0;
  unsigned nibble = (px & 1) ? d.vram[at] >> 4 : d.vram[at] & 0xF;
  // The nibble is tested before the bank is added: colour 0 of bank 2 would otherwise become index
  // 32 and hide the layers behind it.
  return nibble ? ((entry >> 12) * 16 + nibble) : 0;
}

constexpr uint32_t BITMAP_PAGE_SIZE = 0xA000;

// The bitmap background's colour at screen pixel (x, y) in mode 3, 4 or 5;
// false where it shows nothing (a transparent index, outside mode 5's 160 x 128).
bool bitmap_pixel(const DisplayState& d, unsigned mode, int x, int y, uint16_t& colour) {
  // Mode 3 ignores the page, since its 240 x 160 x 2 bytes don't fit in one.
  const uint32_t page = (d.dispcnt & 0x10) ? BITMAP_PAGE_SIZE : 0;
  switch (mode) {
    case 3:
      colour = read16(d.vram, (static_cast<uint32_t>(y) * 240 + static_cast<uint32_t>(x)) * 2);
      return true;
    case 4: {
      const unsigned index = d.vram[page + static_cast<uint32_t>(y) * 240 + static_cast<uint32_t>(x)];
      if (index == 0) return false;
      colour = read16(d.palette, index * 2);
      return true;
    }
    default:
      if (x >= 160 || y >= 128) return false;
      colour = read16(d.vram, page + (static_cast<uint32_t>(y) * 160 + static_cast<uint32_t>(x)) * 2);
      return true;
  }
}

std::vector<uint32_t> render_bitmap(const DisplayState& d, unsigned mode) {
  std::vector<uint32_t> pixels(SCREEN_WIDTH * SCREEN_HEIGHT, rgb_of(read16(d.palette, 0)));
  if (!(d.dispcnt & 0x0400)) return pixels;  // background 2 off: the backdrop
  for (int y = 0; y < SCREEN_HEIGHT; ++y)
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
      uint16_t colour = 0;
      if (bitmap_pixel(d, mode, x, y, colour)) pixels[y * SCREEN_WIDTH + x] = rgb_of(colour);
    }
  return pixels;
}

}  // namespace

// Red moves from the lowest five bits to the top byte. Copying each channel's upper three bits
// into the gap makes 31 widen to 255, where a shift alone would stop at 248.
uint32_t rgb_of(uint16_t colour) {
  auto widen = [](uint32_t c) { return (c << 3) | (c >> 2); };
  return (widen(colour & 0x1F) << 16) | (widen((colour >> 5) & 0x1F) << 8) | widen((colour >> 10) & 0x1F);
}

std::vector<uint32_t> render_screen(const DisplayState& d, std::vector<std::string>* notes) {
  std::vector<uint32_t> pixels(SCREEN_WIDTH * SCREEN_HEIGHT);
  // Returns before any note is made, as no layer is drawn.
  if (d.dispcnt & 0x80) {
    pixels.assign(pixels.size(), 0xFFFFFF);
    return pixels;
  }
  unsigned mode = d.dispcnt & 7;
  // Modes without text layers leave the order empty, so the whole frame is backdrop.
  unsigned text_layers = mode == 0 ? 4 : mode == 1 ? 2 : 0;
  if (notes && (d.dispcnt & 0x1000)) notes->push_back("objects are not rendered");
  if (mode >= 3 && mode <= 5) return render_bitmap(d, mode);
  if (notes) {
    if (mode == 2 || mode > 5) notes->push_back("display mode " + std::to_string(mode) + " is not rendered");
    if (mode == 1 && (d.dispcnt & 0x0400)) notes->push_back("the affine background 2 of mode 1 is not rendered");
  }

  // Drawing order: priority, then background number (the lower wins a tie).
  int order[4];
  int layers = 0;
  // Backgrounds 0, 1 and 2 with priorities 1, 0 and 1 give the order 1, 0, 2. Each background has
  // one priority, so at most four entries are written.
  for (unsigned prio = 0; prio < 4; ++prio)
    for (unsigned bg = 0; bg < text_layers; ++bg)
      if ((d.dispcnt & (0x100u << bg)) && (d.bgcnt[bg] & 3) == prio) order[layers++] = static_cast<int>(bg);

  uint32_t backdrop = rgb_of(read16(d.palette, 0));
  for (int y = 0; y < SCREEN_HEIGHT; ++y) {
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
      uint32_t colour = backdrop;
      for (int i = 0; i < layers; ++i) {
        unsigned index = text_bg_pixel(d, order[i], x, y);
        if (index) {
          colour = rgb_of(read16(d.palette, index * 2));
          break;
        }
      }
      pixels[y * SCREEN_WIDTH + x] = colour;
    }
  }
  return pixels;
}

}  // namespace tethrasim
