/* Draws a picture on the display and says so, with the host I/O library
 * alone (no C library): on a dark blue backdrop, a red and a green square side
 * by side and a yellow bar below them. One 256-colour text background. */
#include <stdint.h>

#include "hostio.h"

#define DISPLAY_CONTROL (*(volatile uint16_t*)0x04000000)
#define BG0_CONTROL (*(volatile uint16_t*)0x04000008)
#define BG0_X_SCROLL (*(volatile uint16_t*)0x04000010)
#define BG0_Y_SCROLL (*(volatile uint16_t*)0x04000012)
#define PALETTE ((volatile uint16_t*)0x05000000)
#define TILES ((volatile uint32_t*)0x06000000) /* tile data block 0 */
#define MAP ((volatile uint16_t*)0x0600F800)   /* map block 31: 32 x 32 entries */

#define MODE0_BG0 0x0100
#define BG_256_COLOURS_MAP_31 0x1F80

enum { BACKDROP, RED, GREEN, YELLOW };

static const uint16_t COLOURS[] = {0x5000, 0x001F, 0x03E0, 0x03FF};

/* Tile n is filled with palette entry n; tile 0 is transparent. */
static void make_tiles(void) {
  for (uint32_t tile = 0; tile < 4; ++tile) {
    const uint32_t four_pixels = tile * 0x01010101u;
    for (uint32_t i = 0; i < 64 / 4; ++i) TILES[tile * 16 + i] = four_pixels;
  }
}

/* Tiles [column, column + width) x [row, row + height) of the map. */
static void fill(uint32_t column, uint32_t row, uint32_t width, uint32_t height, uint16_t tile) {
  for (uint32_t y = row; y < row + height; ++y)
    for (uint32_t x = column; x < column + width; ++x) MAP[y * 32 + x] = tile;
}

int main(void) {
  DISPLAY_CONTROL = 0x0080; /* blank while drawing */
  for (uint32_t i = 0; i < 4; ++i) PALETTE[i] = COLOURS[i];
  make_tiles();
  fill(0, 0, 32, 32, BACKDROP);
  fill(2, 4, 8, 8, RED);      /* pixels 16-79 across, 32-95 down */
  fill(12, 4, 8, 8, GREEN);   /* 96-159 across */
  fill(2, 15, 26, 3, YELLOW); /* 16-223 across, 120-143 down */
  BG0_X_SCROLL = 0;
  BG0_Y_SCROLL = 0;
  BG0_CONTROL = BG_256_COLOURS_MAP_31;
  DISPLAY_CONTROL = MODE0_BG0;
  hostio_print("draw: a red and a green square over a yellow bar\n");
  return 0;
}
