/* A target program that reads in.bin into buffers at each of the four
 * alignments and writes what it read to out.bin from the same place: for each
 * offset, counts around the word size and one of whole words and three bytes,
 * each read from the start of the file, then 10 bytes asked 3 bytes before its
 * end. Around each buffer lie guard bytes that no read may change. It prints a
 * line for each fault, and at the end "alignment: N cases". */
#include <stdint.h>

#include "decimal_text.h"
#include "hostio.h"

#define IN_SIZE 1031u
#define GUARD 0xA5u
#define ROOM 1040u

static uint8_t buffer[ROOM + 16] __attribute__((aligned(4)));

static const uint32_t COUNTS[] = {1, 2, 3, 4, 5, 7, 8, 9, 1027};

/* "WHAT at offset O, count C" */
static void print_case(const char* what, uint32_t offset, uint32_t count) {
  char line[80];
  char* at = line;
  while (*what != '\0') *at++ = *what++;
  for (const char* t = " at offset "; *t != '\0';) *at++ = *t++;
  at = append_decimal(at, offset);
  for (const char* t = ", count "; *t != '\0';) *at++ = *t++;
  at = append_decimal(at, count);
  *at++ = '\n';
  *at = '\0';
  hostio_print(line);
}

/* Reads `count` bytes from `start` to `offset` in the buffer, checks the answer
 * and the guards, and writes the bytes read to `out`. */
static int one_case(int32_t in, int32_t out, uint32_t offset, uint32_t start, uint32_t count, uint32_t expected) {
  /* Volatile, or the compiler makes it a memset, which a freestanding
   * program lacks. */
  volatile uint8_t* guarded = buffer;
  for (uint32_t i = 0; i < sizeof buffer; ++i) guarded[i] = GUARD;
  hostio_seek(in, (int32_t)start, HOSTIO_SEEK_SET);
  const int32_t got = hostio_read(in, buffer + offset, count);
  int good = got == (int32_t)expected;
  if (!good) print_case("the read answered otherwise", offset, count);
  for (uint32_t i = 0; i < sizeof buffer; ++i) {
    if ((i < offset || i >= offset + expected) && buffer[i] != GUARD) {
      print_case("a byte around the buffer changed", offset, count);
      good = 0;
      break;
    }
  }
  hostio_write(out, buffer + offset, expected);
  return good;
}

int main(void) {
  const int32_t in = hostio_open("in.bin", HOSTIO_READ_ONLY);
  const int32_t out = hostio_open("out.bin", HOSTIO_WRITE_ONLY | HOSTIO_CREATE | HOSTIO_TRUNCATE);
  if (in < 0 || out < 0) {
    hostio_print("alignment: cannot open in.bin or out.bin\n");
    return 1;
  }
  uint32_t cases = 0;
  int good = 1;
  for (uint32_t offset = 0; offset < 4; ++offset) {
    for (uint32_t c = 0; c < sizeof COUNTS / sizeof COUNTS[0]; ++c, ++cases)
      good &= one_case(in, out, offset, 0, COUNTS[c], COUNTS[c]);
    good &= one_case(in, out, offset, IN_SIZE - 3, 10, 3);
    ++cases;
  }
  hostio_close(in);
  hostio_close(out);
  char line[32];
  char* at = line;
  for (const char* t = "alignment: "; *t != '\0';) *at++ = *t++;
  at = append_decimal(at, cases);
  for (const char* t = " cases\n"; *t != '\0';) *at++ = *t++;
  *at = '\0';
  hostio_print(line);
  return good ? 0 : 1;
}
