/* A cartridge program that draws its picture and halts: on a dark green
 * backdrop, a white frame and, inside it, a square in the picture's colour
 * (orange, or with PICTURE=2 cyan, so that a second program is told apart by
 * its screenshot). One 256-colour text background, drawn from the ROM. */
#include <stdint.h>

#include "../display/background.h"

#ifndef PICTURE
#define PICTURE 1
#endif

enum { BACKDROP, WHITE, SQUARE };

static const uint16_t COLOURS[] = {0x0140, 0x7FFF, PICTURE == 2 ? 0x7FE0 : 0x021F};

int main(void) {
  DISPLAY_CONTROL = 0x0080; /* blank while drawing */
  for (uint32_t i = 0; i < 3; ++i) PALETTE[i] = COLOURS[i];
  make_tiles(3);
  fill(0, 0, 32, 32, BACKDROP);
  fill(6, 3, 18, 14, WHITE);  /* the frame: pixels 48-191 across, 24-135 down */
  fill(8, 5, 14, 10, SQUARE); /* the square: 64-175 across, 40-119 down */
  show_background();
  return 0;
}
