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

// The tile data at the start of video RAM; the map in the last of the 32 steps
// of 2 KB at which a background's map can start.
constexpr uintptr_t TILE_DATA_ADDRESS = VIDEO_RAM_ADDRESS;
constexpr uintptr_t MAP_ADDRESS = VIDEO_RAM_ADDRESS + 0xF800;

inline volatile uint16_t* const BG_PALETTE = reinterpret_cast<volatile uint16_t*>(BG_PALETTE_ADDRESS);
inline volatile uint16_t* const TILE_DATA = reinterpret_cast<volatile uint16_t*>(TILE_DATA_ADDRESS);
inline volatile uint16_t* const MAP = reinterpret_cast<volatile uint16_t*>(MAP_ADDRESS);

constexpr uint16_t BG0_SPLASH_SETTINGS =
    BG_PRIORITY_0 | bg_tile_data_at(TILE_DATA_ADDRESS) | BG_256_COLOURS | bg_map_at(MAP_ADDRESS) | BG_SIZE_256X256;
constexpr uint16_t DISPLAY_SPLASH = DISPLAY_MODE_0 | DISPLAY_BG0_ON;
// Scroll so that the picture's top left pixel shows at (4, 44): the offsets
// wrap, so they are the negated position.
constexpr uint16_t PICTURE_LEFT = 4;
constexpr uint16_t PICTURE_TOP = 44;
constexpr uint16_t PICTURE_HORIZONTAL_OFFSET = static_cast<uint16_t>(0 - PICTURE_LEFT);
constexpr uint16_t PICTURE_VERTICAL_OFFSET = static_cast<uint16_t>(0 - PICTURE_TOP);
// One immediate transfer of 32-bit units, both addresses counting up; the
// count, 0x1000 units, in the low half.
constexpr uint32_t DMA_MOVE_MONITOR =
    DMA_ENABLE | DMA_START_NOW | DMA_32BIT_UNITS | DMA_SOURCE_UP | DMA_DESTINATION_UP | MONITOR_MOVE_BYTES / 4;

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
  IO_DISPLAY_CONTROL.write(DISPLAY_SPLASH);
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
