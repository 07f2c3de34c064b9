/* The serial port in 32-bit normal mode on the external clock: the target arms
 * a transfer and the cable clocks it when the host moves a word. */
#include "hostio_link.h"

#define SIO_MODE (*(volatile uint16_t*)0x04000134)
#define SIO_ARM (HOSTIO_SIO_32BIT | HOSTIO_SIO_START)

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

/* The word loops run from the 32 KB RAM (program.ld puts this section there
 * and start.s copies it), where an ARM instruction costs 1 cycle against 6 in
 * the 256 KB RAM: between one word's last bit and the next word's arming lie
 * only a few instructions, and the link stays busy. */
#define IN_FAST_RAM __attribute__((section(".fast_ram_code"), noinline, target("arm")))

/* Volatile orders only the register accesses: left to itself the compiler may
 * move the handling of a word before the arming of the next or past the poll,
 * where it would lengthen the gap between two words. These empty statements
 * pin it between the two: the first hands `value` on only after the accesses
 * before it, the second needs `value` and every store done by then. */
#define AFTER_THE_ARMING(value) __asm__ volatile("" : "+r"(value) : : "memory")
#define DONE_BEFORE_THE_POLL(value) __asm__ volatile("" : : "r"(value) : "memory")

static inline __attribute__((always_inline)) void wait_for_the_word(void) {
  while (HOSTIO_SIO_CONTROL & HOSTIO_SIO_START) {
  }
}

/* A word of `at`: one load where `at` is 4-byte aligned, bytes otherwise. */
static inline __attribute__((always_inline)) uint32_t load_word(const uint8_t* at, int aligned) {
  if (aligned) return *(const uint32_t*)at;
  return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
}

static inline __attribute__((always_inline)) void store_word(uint8_t* at, uint32_t word, int aligned) {
  if (aligned) {
    *(uint32_t*)at = word;
    return;
  }
  at[0] = (uint8_t)word;
  at[1] = (uint8_t)(word >> 8);
  at[2] = (uint8_t)(word >> 16);
  at[3] = (uint8_t)(word >> 24);
}

/* The next word (a zero going out) is armed as soon as the last one is read
 * out of the data register; the last one is stored while the next is on the
 * link. The last word of all arms nothing, so that the loop's words need no
 * test between the read and the arming. */
static inline __attribute__((always_inline)) void receive_loop(uint8_t* at, uint32_t count, int aligned) {
  HOSTIO_SIO_DATA32 = 0;
  HOSTIO_SIO_CONTROL = SIO_ARM;
  while (--count != 0) {
    wait_for_the_word();
    uint32_t word = HOSTIO_SIO_DATA32;
    HOSTIO_SIO_DATA32 = 0;
    HOSTIO_SIO_CONTROL = SIO_ARM;
    AFTER_THE_ARMING(word);
    store_word(at, word, aligned);
    at += 4;
    DONE_BEFORE_THE_POLL(at);
  }
  wait_for_the_word();
  store_word(at, HOSTIO_SIO_DATA32, aligned);
}

/* Each word is loaded while the one before it is on the link: between two
 * words lie only the poll's end, the store to the data register and the
 * arming. The last word is waited for, so that the data register is free. */
static inline __attribute__((always_inline)) void send_loop(const uint8_t* at, uint32_t count, int aligned) {
  uint32_t word = load_word(at, aligned);
  HOSTIO_SIO_DATA32 = word;
  HOSTIO_SIO_CONTROL = SIO_ARM;
  while (--count != 0) {
    at += 4;
    word = load_word(at, aligned);
    DONE_BEFORE_THE_POLL(word);
    wait_for_the_word();
    HOSTIO_SIO_DATA32 = word;
    HOSTIO_SIO_CONTROL = SIO_ARM;
    AFTER_THE_ARMING(at);
  }
  wait_for_the_word();
}

IN_FAST_RAM void hostio_receive_words(void* words, uint32_t count) {
  if (!link_ready) hostio_link_init();
  if (count == 0) return;
  if (((uintptr_t)words & 3) == 0)
    receive_loop((uint8_t*)words, count, 1);
  else
    receive_loop((uint8_t*)words, count, 0);
}

IN_FAST_RAM void hostio_send_words(const void* words, uint32_t count) {
  if (!link_ready) hostio_link_init();
  if (count == 0) return;
  if (((uintptr_t)words & 3) == 0)
    send_loop((const uint8_t*)words, count, 1);
  else
    send_loop((const uint8_t*)words, count, 0);
}
