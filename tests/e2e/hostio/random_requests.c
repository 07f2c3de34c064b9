/* A target program that sends the host random requests: words that are no
 * request, prints and paths longer than the host takes, descriptors it never
 * opened, counts above 1 MB and counts whose word number wraps to 0. It sends
 * every word each request announces, so that it stays in step with a host
 * that reads them all. It first opens scratch.bin more often than a host keeps
 * files open, and ends with a line saying how many of those opens the host
 * answered with a descriptor. The only file it names is scratch.bin. */
#include <stdint.h>

#include "decimal_text.h"
#include "hostio.h"
#include "hostio_link.h"

#define REQUESTS 400u
#define FIRST_OPENS 70u

static uint32_t state = 0x9E3779B9u;

static uint32_t next_random(void) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

static uint32_t below(uint32_t n) { return next_random() % n; }

/* The descriptors the host answered our opens with. */
static uint32_t own_descriptors[FIRST_OPENS];
static uint32_t own_count;

static int is_own(uint32_t descriptor) {
  for (uint32_t i = 0; i < own_count; ++i)
    if (own_descriptors[i] == descriptor) return 1;
  return 0;
}

/* Descriptors from 0 to 40: the host's console, its cable, others it holds,
 * and now and then one of our own. */
static uint32_t some_descriptor(int32_t own) {
  if (own >= 0 && below(4) == 0) return (uint32_t)own;
  const uint32_t d = below(41);
  return d == HOSTIO_STDOUT || d == HOSTIO_STDERR ? 3 : d; /* no garbage on the console */
}

static void send_letters(uint32_t words, int zero_at_end) {
  for (uint32_t w = 0; w < words; ++w) {
    uint32_t word = 0;
    for (uint32_t b = 0; b < 4; ++b) word |= ('a' + below(26)) << (8 * b);
    if (zero_at_end && w + 1 == words) word = 0;
    hostio_send_word(word);
  }
}

static void send_random_words(uint32_t words) {
  for (uint32_t w = 0; w < words; ++w) hostio_send_word(next_random());
}

static uint32_t some_count(void) {
  switch (below(6)) {
    case 0:
      return 0;
    case 1:
      return 0xFFFFFFFDu + below(3); /* (count + 3) / 4 wraps to 0 words */
    case 2:
      return 0x80000000u;
    case 3:
      return HOSTIO_MAX_TRANSFER + 1 + below(64);
    default:
      return below(4096);
  }
}

static char* write_decimal(char* at, uint32_t value) {
  at = append_decimal(at, value);
  *at = '\0';
  return at;
}

static char* append(char* at, const char* text) {
  while (*text != '\0') *at++ = *text++;
  *at = '\0';
  return at;
}

int main(void) {
  int32_t own = -1;
  uint32_t first_opens_answered = 0;
  for (uint32_t i = 0; i < FIRST_OPENS; ++i) {
    const int32_t got = hostio_open("scratch.bin", HOSTIO_READ_WRITE | HOSTIO_CREATE);
    if (got >= 0) {
      own = got;
      own_descriptors[own_count++] = (uint32_t)got;
      ++first_opens_answered;
    }
  }
  int big_write_done = 0;
  for (uint32_t i = 0; i < REQUESTS; ++i) {
    switch (below(8)) {
      case 0: { /* a word that is no request */
        uint32_t word = next_random();
        if ((word & 0xFFFFFFF0u) == 0xF0F0F000u) word = 0x12345678u;
        hostio_send_word(word);
        break;
      }
      case 1: { /* a print, now and then longer than 64 words, with no zero */
        const uint32_t words = below(100);
        hostio_send_word(HOSTIO_REQ_PRINT);
        hostio_send_word(words);
        send_letters(words, words <= 64);
        break;
      }
      case 2: { /* an open: scratch.bin, a path with no zero, or one that is not there */
        int32_t got;
        const uint32_t kind = below(3);
        if (kind == 0) {
          got = hostio_open("scratch.bin", HOSTIO_READ_WRITE | HOSTIO_CREATE);
          if (got >= 0) own = got;
          if (got >= 0 && !is_own((uint32_t)got) && own_count < FIRST_OPENS)
            own_descriptors[own_count++] = (uint32_t)got;
        } else if (kind == 1) {
          const uint32_t words = 65 + below(20);
          hostio_send_word(HOSTIO_REQ_OPEN);
          hostio_send_word(words);
          send_letters(words, 0);
          hostio_send_word(HOSTIO_READ_WRITE | HOSTIO_CREATE | HOSTIO_TRUNCATE);
          got = (int32_t)hostio_receive_word();
        } else {
          got = hostio_open("not-there.bin", next_random() & ~(uint32_t)HOSTIO_CREATE);
        }
        if (got >= 0 && kind != 0) hostio_print("random: an open that should fail was answered\n");
        break;
      }
      case 3:
        hostio_close((int32_t)some_descriptor(-1));
        break;
      case 4: { /* a read: every word the host sends is taken */
        hostio_send_word(HOSTIO_REQ_READ);
        hostio_send_word(some_descriptor(own));
        hostio_send_word(some_count());
        const uint32_t got = hostio_receive_word();
        for (uint32_t w = 0; w < (got + 3) / 4; ++w) hostio_receive_word();
        break;
      }
      case 5: { /* a write, once of more than 1 MB */
        uint32_t count = some_count();
        uint32_t descriptor = some_descriptor(own);
        if (count > HOSTIO_MAX_TRANSFER && count < 0xFFFFFFFDu) {
          if (big_write_done) count = below(4096);
          big_write_done = 1;
          descriptor = 0; /* not ours: taken in full and dropped */
        }
        if (count == 0x80000000u) count = 8;
        hostio_send_word(HOSTIO_REQ_WRITE);
        hostio_send_word(descriptor);
        hostio_send_word(count);
        send_random_words((count + 3) / 4);
        break;
      }
      case 6: { /* scratch.bin stays small, so that reads of it stay cheap */
        const uint32_t descriptor = some_descriptor(own);
        hostio_send_word(HOSTIO_REQ_SEEK);
        hostio_send_word(descriptor);
        hostio_send_word(is_own(descriptor) ? below(8192) : next_random());
        hostio_send_word(below(6));
        hostio_receive_word();
        break;
      }
      default:
        hostio_send_word(0x5555AAAAu);
        break;
    }
  }
  char line[80];
  char* at = append(line, "random: ");
  at = write_decimal(at, REQUESTS);
  at = append(at, " requests; ");
  at = write_decimal(at, first_opens_answered);
  at = append(at, " of ");
  at = write_decimal(at, FIRST_OPENS);
  append(at, " opens answered\n");
  hostio_print(line);
  return 0;
}
