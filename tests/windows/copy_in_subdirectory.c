/* Copies sub/in.bin to sub/out.bin, in the directory slotio runs in: the host
 * opens both by paths with a '/', which the Windows tool turns into '\'. */
#include <stdio.h>

static char block[4096];

int main(void) {
  FILE* in = fopen("sub/in.bin", "rb");
  FILE* out = fopen("sub/out.bin", "wb");
  if (in == NULL || out == NULL) {
    printf("cannot open sub/in.bin or sub/out.bin\n");
    return 1;
  }
  long total = 0;
  size_t got;
  while ((got = fread(block, 1, sizeof block, in)) > 0) total += (long)fwrite(block, 1, got, out);
  fclose(in);
  fclose(out);
  printf("%ld bytes from sub/in.bin to sub/out.bin\n", total);
  return 0;
}
