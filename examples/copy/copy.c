/* Copies the host file copy_in.bin to copy_out.bin, in the directory slotio
 * runs in, with the C library's streams: the size first, from a seek to the
 * end, then the bytes in blocks. */
#include <stdio.h>

#define SOURCE "copy_in.bin"
#define COPY "copy_out.bin"

/* In the RAM behind the program, not in its image. */
static char block[65536];

int main(void) {
  FILE* in = fopen(SOURCE, "rb");
  if (in == NULL) {
    printf("copy: cannot open %s\n", SOURCE);
    return 1;
  }
  FILE* out = fopen(COPY, "wb");
  if (out == NULL) {
    printf("copy: cannot create %s\n", COPY);
    return 1;
  }
  /* Whole blocks go straight between the host and `block`, with no copy
   * through a stream buffer. */
  setvbuf(in, NULL, _IONBF, 0);
  setvbuf(out, NULL, _IONBF, 0);

  fseek(in, 0, SEEK_END);
  const long size = ftell(in);
  fseek(in, 0, SEEK_SET);

  long left = size;
  while (left > 0) {
    const size_t want = left < (long)sizeof block ? (size_t)left : sizeof block;
    const size_t got = fread(block, 1, want, in);
    if (got == 0) break;
    fwrite(block, 1, got, out);
    left -= (long)got;
  }
  fclose(in);
  fclose(out);
  if (left != 0) {
    printf("copy: %s ended %ld bytes early\n", SOURCE, left);
    return 1;
  }
  printf("copy: %ld bytes from %s to %s\n", size, SOURCE, COPY);
  return 0;
}
