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
  /* (A count near 4 GB makes the word number wrap, as the host reckons it.) */
  const uint32_t words = (got + 3) / 4;
  const uint32_t whole = keep / 4 < words ? keep / 4 : words;
  hostio_receive_words(bytes, whole);
  uint32_t words_left = words - whole;
  if (keep % 4 != 0 && words_left > 0) {
    const uint32_t word = hostio_transfer_word(0);
    for (uint32_t b = 0; b < keep % 4; ++b) bytes[whole * 4 + b] = (uint8_t)(word >> (8 * b));
    --words_left;
  }
  for (; words_left > 0; --words_left) hostio_transfer_word(0);
  return (int32_t)keep;
}

int32_t hostio_write(int32_t descriptor, const void* buffer, uint32_t count) {
  const uint8_t* bytes = (const uint8_t*)buffer;
  uint32_t left = count;
  do {
    const uint32_t piece = left < HOSTIO_MAX_TRANSFER ? left : HOSTIO_MAX_TRANSFER;
    hostio_send_word(HOSTIO_REQ_WRITE);
    hostio_send_word((uint32_t)descriptor);
    hostio_send_word(piece);
    hostio_send_words(bytes, piece / 4);
    if (piece % 4 != 0) {
      /* The last bytes, the rest of their word filled with zeros. */
      uint32_t word = 0;
      for (uint32_t b = 0; b < piece % 4; ++b) word |= (uint32_t)bytes[piece / 4 * 4 + b] << (8 * b);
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
