/* A cartridge program that draws its picture and halts: on a dark green
 * backdrop, a white frame and, inside it, a square in the picture's colour
 * (orange, or with PICTURE=2 cyan, so that a second program is told apart by
 * its screenshot). One 256-colour text background, drawn from the ROM. */
#include <stdint.h>

#ifndef PICTURE
#define PICTURE 1
#endif

#define DISPLAY_CONTROL (*(volatile uint16_t*)0x04000000)
#define BG0_CONTROL (*(volatile uint16_t*)0x04000008)
#define BG0_X_SCROLL (*(volatile uint16_t*)0x04000010)
#define BG0_Y_SCROLL (*(volatile uint16_t*)0x04000012)
#define PALETTE ((volatile uint16_t*)0x05000000)
#define TILES ((volatile uint32_t*)0x06000000) /* tile data block 0 */
#define MAP ((volatile uint16_t*)0x0600F800)   /* map block 31: 32 x 32 entries */

#define MODE0_BG0 0x0100
#define BG_256_COLOURS_MAP_31 0x1F80

enum { BACKDROP, WHITE, SQUARE };

static const uint16_t COLOURS[] = {0x0140, 0x7FFF, PICTURE == 2 ? 0x7FE0 : 0x021F};

/* Tile n is filled with palette entry n; tile 0 is transparent. */
static void make_tiles(void) {
  for (uint32_t tile = 0; tile < 3; ++tile) {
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
  for (uint32_t i = 0; i < 3; ++i) PALETTE[i] = COLOURS[i];
  make_tiles();
  fill(0, 0, 32, 32, BACKDROP);
  fill(6, 3, 18, 14, WHITE);  /* the frame: pixels 48-191 across, 24-135 down */
  fill(8, 5, 14, 10, SQUARE); /* the square: 64-175 across, 40-119 down */
  BG0_X_SCROLL = 0;
  BG0_Y_SCROLL = 0;
  BG0_CONTROL = BG_256_COLOURS_MAP_31;
  DISPLAY_CONTROL = MODE0_BG0;
  return 0;
}
