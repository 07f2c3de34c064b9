/* A target program that prints a line, then waits, with no request, until
 * the key A is held (tethra-sim keys a), and prints a second line. While it
 * waits the host only reads the cable's status. */
#include <stdint.h>

#include "hostio.h"

#define KEYINPUT (*(volatile uint16_t*)0x04000130)
#define KEY_A 1u

int main(void) {
  hostio_print("waiting for A\n");
  while ((~KEYINPUT & KEY_A) == 0) {
  }
  hostio_print("A held\n");
  return 0;
}
