/* Draws a picture on the display and says so, with the host I/O library
 * alone (no C library): on a dark blue backdrop, a red and a green square side
 * by side and a yellow bar below them. One 256-colour text background. */
#include <stdint.h>

#include "../display/background.h"
#include "hostio.h"

enum { BACKDROP, RED, GREEN, YELLOW };

static const uint16_t COLOURS[] = {0x5000, 0x001F, 0x03E0, 0x03FF};

int main(void) {
  DISPLAY_CONTROL = 0x0080; /* blank while drawing */
  for (uint32_t i = 0; i < 4; ++i) PALETTE[i] = COLOURS[i];
  make_tiles(4);
  fill(0, 0, 32, 32, BACKDROP);
  fill(2, 4, 8, 8, RED);      /* pixels 16-79 across, 32-95 down */
  fill(12, 4, 8, 8, GREEN);   /* 96-159 across */
  fill(2, 15, 26, 3, YELLOW); /* 16-223 across, 120-143 down */
  show_background();
  hostio_print("draw: a red and a green square over a yellow bar\n");
  return 0;
}
