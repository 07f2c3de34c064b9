/* Moves a square about the screen (mode 3), one step a frame, steered by the
 * keys held. The program sleeps between frames in the firmware's
 * VBlankIntrWait; its V-blank interrupt handler counts the frames. It prints
 * the keys on the PC's console whenever they change, and after 120 frames (or
 * when START is pressed) where the square has got to. */
#include <stdint.h>
#include <stdio.h>

#define REG16(address) (*(volatile uint16_t *)(address))
#define DISPCNT REG16(0x04000000)
#define DISPSTAT REG16(0x04000004)
#define KEYINPUT REG16(0x04000130)
#define IE REG16(0x04000200)
#define IF REG16(0x04000202)
#define IME REG16(0x04000208)
/* The firmware calls the handler stored here, in ARM state, and keeps in
 * the halfword below it the interrupts that VBlankIntrWait waits for. */
#define IRQ_HANDLER (*(void (*volatile *)(void))0x03007FFC)
#define IRQ_WAIT_FLAGS REG16(0x03007FF8)
#define SCREEN ((volatile uint16_t *)0x06000000)

enum { WIDTH = 240, HEIGHT = 160, SIDE = 16, FRAMES = 120 };
enum { KEY_A = 1 << 0, KEY_START = 1 << 3, KEY_RIGHT = 1 << 4, KEY_LEFT = 1 << 5, KEY_UP = 1 << 6, KEY_DOWN = 1 << 7 };
enum { IRQ_VBLANK = 1 << 0, DISPSTAT_VBLANK_IRQ = 1 << 3 };

static volatile uint32_t frames;

static void on_interrupt(void) {
  const uint16_t requested = IF;
  if (requested & IRQ_VBLANK) frames++;
  IF = requested; /* acknowledged */
  IRQ_WAIT_FLAGS |= requested;
}

static void wait_for_frame(void) { __asm__ volatile("swi 0x050000" ::: "r0", "r1", "r2", "r3", "memory"); }

static void square(int x, int y, uint16_t colour) {
  for (int row = 0; row < SIDE; ++row)
    for (int column = 0; column < SIDE; ++column) SCREEN[(y + row) * WIDTH + x + column] = colour;
}

static void print_keys(uint16_t held) {
  static const char *const names[10] = {"A", "B", "SELECT", "START", "RIGHT", "LEFT", "UP", "DOWN", "R", "L"};
  printf("keys:");
  if (held == 0) printf(" none");
  for (int n = 0; n < 10; ++n)
    if (held & (1u << n)) printf(" %s", names[n]);
  printf("\n");
}

int main(void) {
  const uint16_t backdrop = 0x2108, colour = 0x03FF; /* dark grey, yellow */
  for (int i = 0; i < WIDTH * HEIGHT; ++i) SCREEN[i] = backdrop;
  DISPCNT = 0x0403; /* mode 3, the bitmap on */
  IRQ_HANDLER = on_interrupt;
  DISPSTAT = DISPSTAT_VBLANK_IRQ;
  IE = IRQ_VBLANK;
  IME = 1;

  int x = 16, y = 16;
  uint16_t shown = 0;
  square(x, y, colour);
  while (frames < FRAMES) {
    wait_for_frame();
    const uint16_t held = (uint16_t)(~KEYINPUT & 0x03FF);
    if (held != shown) print_keys(held);
    shown = held;
    if (held & KEY_START) break;
    square(x, y, backdrop);
    if ((held & KEY_RIGHT) && x < WIDTH - SIDE) x++;
    if ((held & KEY_LEFT) && x > 0) x--;
    if ((held & KEY_DOWN) && y < HEIGHT - SIDE) y++;
    if ((held & KEY_UP) && y > 0) y--;
    square(x, y, colour);
  }
  IME = 0;
  printf("square at (%d, %d) after %lu frames\n", x, y, (unsigned long)frames);
  return 0;
}
