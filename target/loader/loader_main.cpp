// Shows the splash picture, then moves the monitor code to 0x03000000 with one
// DMA transfer and starts it there.
#include <stdint.h>

#include "io_registers.h"
#include "memory_map.h"

extern "C" const uint16_t splash_palette[];
extern "C" const uint16_t splash_tiles[];
extern "C" const uint8_t monitor_code_in_image[];

// Called by loader_start.s.
extern "C" [[noreturn]] void loader_main();

namespace {

using namespace target;

constexpr unsigned PICTURE_TILES_WIDE = 29;
constexpr unsigned PICTURE_TILES_HIGH = 9;
constexpr unsigned MAP_ENTRIES_WIDE = 32;
constexpr unsigned PALETTE_ENTRIES = 256;
constexpr unsigned TILE_UNITS = 32;  // 64 bytes of an 8-bit tile, in 16-bit units
constexpr unsigned PICTURE_TILE_UNITS = PICTURE_TILES_WIDE * PICTURE_TILES_HIGH * TILE_UNITS;

inline volatile uint16_t* const BG_PALETTE = reinterpret_cast<volatile uint16_t*>(0x05000000);
inline volatile uint16_t* const TILE_DATA = reinterpret_cast<volatile uint16_t*>(0x06000000);
inline volatile uint16_t* const MAP = reinterpret_cast<volatile uint16_t*>(0x0600F800);

// 256 colours, tiles from 0x06000000, map at 0x0600F800, 32 x 32 entries.
constexpr uint16_t BG0_SPLASH_SETTINGS = 0x1F80;
constexpr uint16_t DISPLAY_BG0_ON = 0x0100;
// Scroll so that the picture's top left pixel shows at (4, 44).
constexpr uint16_t PICTURE_HORIZONTAL_OFFSET = 0xFFFC;
constexpr uint16_t PICTURE_VERTICAL_OFFSET = 0xFFD4;
// Enable, 32-bit units, both addresses counting up, start now; 0x1000 units.
constexpr uint32_t DMA_MOVE_MONITOR = 0x84000000 | MONITOR_MOVE_BYTES / 4;

void show_splash() {
  IO_BG0_HORIZONTAL_OFFSET.write(PICTURE_HORIZONTAL_OFFSET);
  IO_BG0_VERTICAL_OFFSET.write(PICTURE_VERTICAL_OFFSET);
  IO_BG0_CONTROL.write(BG0_SPLASH_SETTINGS);
  for (unsigned i = 0; i < PALETTE_ENTRIES; ++i) BG_PALETTE[i] = splash_palette[i];
  for (unsigned r = 0; r < PICTURE_TILES_HIGH; ++r)
    for (unsigned c = 0; c < PICTURE_TILES_WIDE; ++c)
      MAP[MAP_ENTRIES_WIDE * r + c] = static_cast<uint16_t>(1 + PICTURE_TILES_WIDE * r + c);
  for (unsigned i = 0; i < PICTURE_TILE_UNITS; ++i) TILE_DATA[TILE_UNITS + i] = splash_tiles[i];
  // Tile 0, which every untouched map entry shows: palette index 255 throughout.
  for (unsigned i = 0; i < TILE_UNITS; ++i) TILE_DATA[i] = 0xFFFF;
  // Last, so the picture appears whole.
  IO_DISPLAY_CONTROL.write(DISPLAY_BG0_ON);
}

}  // namespace

extern "C" [[noreturn]] void loader_main() {
  show_splash();
  IO_DMA3_SOURCE.write(reinterpret_cast<uintptr_t>(monitor_code_in_image));
  IO_DMA3_DESTINATION.write(MONITOR_ADDRESS);
  IO_DMA3_COUNT_CONTROL.write(DMA_MOVE_MONITOR);
  (void)IO_DMA3_COUNT_CONTROL.read();
  reinterpret_cast<void (*)()>(MONITOR_ADDRESS)();
  __builtin_unreachable();
}
