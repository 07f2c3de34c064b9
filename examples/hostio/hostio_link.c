/* The serial port in 32-bit normal mode on the external clock: the target arms
 * a transfer and the cable clocks it when the host moves a word. */
#include "hostio_link.h"

#define SIO_MODE (*(volatile uint16_t*)0x04000134)

static int link_ready;

void hostio_link_init(void) {
  SIO_MODE = 0;
  HOSTIO_SIO_CONTROL = HOSTIO_SIO_32BIT;
  link_ready = 1;
}

void hostio_send_word(uint32_t word) {
  if (!link_ready) hostio_link_init();
  hostio_transfer_word(word);
}

uint32_t hostio_receive_word(void) {
  if (!link_ready) hostio_link_init();
  return hostio_transfer_word(0);
}
