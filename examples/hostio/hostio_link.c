/* The serial port in 32-bit normal mode on the external clock: the target arms
 * a transfer and the cable clocks it when the host moves a word. */
#include "hostio_link.h"

#define SIO_DATA32 (*(volatile uint32_t*)0x04000120)
#define SIO_CONTROL (*(volatile uint16_t*)0x04000128)
#define SIO_MODE (*(volatile uint16_t*)0x04000134)

#define SIO_32BIT 0x1000 /* 32-bit transfers, external clock */
#define SIO_START 0x0080 /* arms a transfer; reads 1 until the cable has clocked it */

static int link_ready;

void hostio_link_init(void) {
  SIO_MODE = 0;
  SIO_CONTROL = SIO_32BIT;
  link_ready = 1;
}

static uint32_t transfer(uint32_t out) {
  if (!link_ready) hostio_link_init();
  SIO_DATA32 = out;
  SIO_CONTROL = SIO_32BIT | SIO_START;
  while (SIO_CONTROL & SIO_START) {
  }
  return SIO_DATA32;
}

void hostio_send_word(uint32_t word) { transfer(word); }

/* What goes out while a word comes in carries no meaning. */
uint32_t hostio_receive_word(void) { return transfer(0); }
