/* The requests, word by word, in the order the host reads and answers them. */
#include "hostio.h"

#include "hostio_link.h"

static uint32_t text_length(const char* text) {
  uint32_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

/* `length` bytes of `text` and a zero byte, packed 4 to a word, the first byte
 * lowest; the last word is filled with zeros. */
static void send_text(const char* text, uint32_t length) {
  const uint32_t words = (length + 1 + 3) / 4;
  hostio_send_word(words);
  for (uint32_t w = 0; w < words; ++w) {
    uint32_t word = 0;
    for (uint32_t b = 0; b < 4; ++b) {
      const uint32_t at = w * 4 + b;
      if (at < length) word |= (uint32_t)(uint8_t)text[at] << (8 * b);
    }
    hostio_send_word(word);
  }
}

void hostio_print(const char* text) {
  uint32_t left = text_length(text);
  /* 64 words at most, the zero among them. */
  do {
    const uint32_t piece = left < HOSTIO_MAX_TEXT ? left : HOSTIO_MAX_TEXT;
    hostio_send_word(HOSTIO_REQ_PRINT);
    send_text(text, piece);
    text += piece;
    left -= piece;
  } while (left > 0);
}

int32_t hostio_open(const char* path, uint32_t flags) {
  const uint32_t length = text_length(path);
  if (length > HOSTIO_MAX_TEXT) return -1;
  hostio_send_word(HOSTIO_REQ_OPEN);
  send_text(path, length);
  hostio_send_word(flags);
  return (int32_t)hostio_receive_word();
}

void hostio_close(int32_t descriptor) {
  hostio_send_word(HOSTIO_REQ_CLOSE);
  hostio_send_word((uint32_t)descriptor);
}

int32_t hostio_read(int32_t descriptor, void* buffer, uint32_t count) {
  if (count > HOSTIO_MAX_TRANSFER) count = HOSTIO_MAX_TRANSFER;
  hostio_send_word(HOSTIO_REQ_READ);
  hostio_send_word((uint32_t)descriptor);
  hostio_send_word(count);
  const uint32_t got = hostio_receive_word();
  if (got == 0xFFFFFFFFu) return -1;
  /* Every word the host sends is taken, so that both stay in step; no byte
   * beyond `count` is stored. */
  uint8_t* bytes = (uint8_t*)buffer;
  const uint32_t keep = got < count ? got : count;
  const uint32_t words = (got + 3) / 4;
  const int aligned = ((uintptr_t)bytes & 3) == 0;
  for (uint32_t w = 0, at = 0; w < words; ++w, at += 4) {
    const uint32_t word = hostio_transfer_word(0);
    if (aligned && at + 4 <= keep) {
      *(uint32_t*)(bytes + at) = word;
      continue;
    }
    for (uint32_t b = 0; b < 4 && at + b < keep; ++b) bytes[at + b] = (uint8_t)(word >> (8 * b));
  }
  return (int32_t)keep;
}

int32_t hostio_write(int32_t descriptor, const void* buffer, uint32_t count) {
  const uint8_t* bytes = (const uint8_t*)buffer;
  const int aligned = ((uintptr_t)bytes & 3) == 0;
  uint32_t left = count;
  do {
    const uint32_t piece = left < HOSTIO_MAX_TRANSFER ? left : HOSTIO_MAX_TRANSFER;
    hostio_send_word(HOSTIO_REQ_WRITE);
    hostio_send_word((uint32_t)descriptor);
    hostio_send_word(piece);
    for (uint32_t at = 0; at < piece; at += 4) {
      uint32_t word = 0;
      if (aligned && at + 4 <= piece) {
        word = *(const uint32_t*)(bytes + at);
      } else {
        for (uint32_t b = 0; b < 4 && at + b < piece; ++b) word |= (uint32_t)bytes[at + b] << (8 * b);
      }
      hostio_transfer_word(word);
    }
    bytes += piece;
    left -= piece;
  } while (left > 0);
  return (int32_t)count;
}

int32_t hostio_seek(int32_t descriptor, int32_t offset, int32_t origin) {
  hostio_send_word(HOSTIO_REQ_SEEK);
  hostio_send_word((uint32_t)descriptor);
  hostio_send_word((uint32_t)offset);
  hostio_send_word((uint32_t)origin);
  return (int32_t)hostio_receive_word();
}

#define IO_IME (*(volatile uint16_t*)0x04000208)

void hostio_exit(void) {
  /* With no interrupt able to wake it, a stopped target never runs again:
   * the cable then shows the program not alive. */
  IO_IME = 0;
  for (;;) {
#ifdef __thumb__
    __asm__ volatile("swi 3" ::: "memory");
#else
    __asm__ volatile("swi 0x030000" ::: "memory");
#endif
  }
}
