/* The host I/O benchmark's target program: reads bench_in.bin to its end in
 * requests of 1 MB, then writes as many megabytes to bench_out.bin, 1 MB a
 * request. The words go through a 16 KB buffer (the RAM holds no megabyte), by
 * the library's word loops that hostio_read and hostio_write use. A line marks
 * each phase:
 * "start", "read N", "written N". */
#include <stdint.h>

#include "hostio.h"
#include "hostio_link.h"

#define MEGABYTE 1048576u
#define RING_WORDS 4096u

static uint32_t ring[RING_WORDS];

static void print_count(const char* what, uint32_t megabytes) {
  char line[32];
  char* at = line;
  while (*what != '\0') *at++ = *what++;
  *at++ = (char)('0' + megabytes / 10 % 10);
  *at++ = (char)('0' + megabytes % 10);
  *at++ = '\n';
  *at = '\0';
  hostio_print(line);
}

int main(void) {
  hostio_print("start\n");
  const int32_t in = hostio_open("bench_in.bin", HOSTIO_READ_ONLY);
  uint32_t megabytes = 0;
  for (;;) {
    hostio_send_word(HOSTIO_REQ_READ);
    hostio_send_word((uint32_t)in);
    hostio_send_word(MEGABYTE);
    const uint32_t got = hostio_receive_word();
    if (got == 0 || got == 0xFFFFFFFFu) break;
    for (uint32_t left = (got + 3) / 4; left > 0;) {
      const uint32_t n = left < RING_WORDS ? left : RING_WORDS;
      hostio_receive_words(ring, n);
      left -= n;
    }
    ++megabytes;
  }
  hostio_close(in);
  print_count("read ", megabytes);

  const int32_t out = hostio_open("bench_out.bin", HOSTIO_WRITE_ONLY | HOSTIO_CREATE | HOSTIO_TRUNCATE);
  for (uint32_t m = 0; m < megabytes; ++m) {
    hostio_send_word(HOSTIO_REQ_WRITE);
    hostio_send_word((uint32_t)out);
    hostio_send_word(MEGABYTE);
    for (uint32_t w = 0; w < MEGABYTE / 4; w += RING_WORDS) hostio_send_words(ring, RING_WORDS);
  }
  hostio_close(out);
  print_count("written ", megabytes);
  return 0;
}
