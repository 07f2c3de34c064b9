/* The words under the requests: every value goes to and from the host as one
 * 32-bit transfer of the serial port, which the cable clocks. For programs that
 * speak the requests themselves; hostio.h is built on these. */
#ifndef HOSTIO_LINK_H
#define HOSTIO_LINK_H

#include <stdint.h>

/* The request words (HOSTIO_REQ_PRINT, ..._OPEN, ..._CLOSE, ..._READ,
 * ..._WRITE, ..._SEEK), the first word of each request. */
#include "host_io_protocol.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sets the port up for the cable's clock (32-bit normal mode, external
 * clock). The calls below do it themselves the first time. */
void hostio_link_init(void);

/* Each waits, without limit, until the host has taken or sent the word. */
void hostio_send_word(uint32_t word);
uint32_t hostio_receive_word(void);

/* `count` words each way at the link's pace, 4 bytes a word, the first byte
 * lowest: each word is stored or loaded while the next is on the link. The
 * buffer may have any alignment (whole-word accesses where it is 4-byte
 * aligned). Zeros go out while the words come in, as with
 * hostio_receive_word. For the data of reads and writes. */
void hostio_receive_words(void* words, uint32_t count);
void hostio_send_words(const void* words, uint32_t count);

/* One word each way, inlined for loops that move many: the port must be set
 * up already (any of the calls above did it). What goes out while a word
 * comes in carries no meaning. */
#define HOSTIO_SIO_DATA32 (*(volatile uint32_t*)0x04000120)
#define HOSTIO_SIO_CONTROL (*(volatile uint16_t*)0x04000128)
#define HOSTIO_SIO_32BIT 0x1000 /* 32-bit transfers, external clock */
#define HOSTIO_SIO_START 0x0080 /* arms a transfer; reads 1 until the cable has clocked it */

static inline uint32_t hostio_transfer_word(uint32_t out) {
  HOSTIO_SIO_DATA32 = out;
  HOSTIO_SIO_CONTROL = HOSTIO_SIO_32BIT | HOSTIO_SIO_START;
  while (HOSTIO_SIO_CONTROL & HOSTIO_SIO_START) {
  }
  return HOSTIO_SIO_DATA32;
}

#ifdef __cplusplus
}
#endif

#endif
