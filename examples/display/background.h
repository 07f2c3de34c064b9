/* Drawing with one 256-colour text background (background 0, map block 31),
 * for the example programs that show a picture: the registers, one tile per
 * palette entry, and rectangles of tiles. */
#ifndef EXAMPLES_DISPLAY_BACKGROUND_H
#define EXAMPLES_DISPLAY_BACKGROUND_H

#include <stdint.h>

#define DISPLAY_CONTROL (*(volatile uint16_t*)0x04000000)
#define BG0_CONTROL (*(volatile uint16_t*)0x04000008)
#define BG0_X_SCROLL (*(volatile uint16_t*)0x04000010)
#define BG0_Y_SCROLL (*(volatile uint16_t*)0x04000012)
#define PALETTE ((volatile uint16_t*)0x05000000)
#define TILES ((volatile uint32_t*)0x06000000) /* tile data block 0 */
#define MAP ((volatile uint16_t*)0x0600F800)   /* map block 31: 32 x 32 entries */

#define MODE0_BG0 0x0100
#define BG_256_COLOURS_MAP_31 0x1F80

/* Tiles 0 to count - 1, tile n filled with palette entry n; tile 0 is transparent. */
static inline void make_tiles(uint32_t count) {
  for (uint32_t tile = 0; tile < count; ++tile) {
    const uint32_t four_pixels = tile * 0x01010101u;
    for (uint32_t i = 0; i < 64 / 4; ++i) TILES[tile * 16 + i] = four_pixels;
  }
}

/* Tiles [column, column + width) x [row, row + height) of the map. */
static inline void fill(uint32_t column, uint32_t row, uint32_t width, uint32_t height, uint16_t tile) {
  for (uint32_t y = row; y < row + height; ++y)
    for (uint32_t x = column; x < column + width; ++x) MAP[y * 32 + x] = tile;
}

/* Shows background 0 unscrolled. */
static inline void show_background(void) {
  BG0_X_SCROLL = 0;
  BG0_Y_SCROLL = 0;
  BG0_CONTROL = BG_256_COLOURS_MAP_31;
  DISPLAY_CONTROL = MODE0_BG0;
}

#endif
