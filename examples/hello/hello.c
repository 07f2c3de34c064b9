/* Prints a greeting on the PC's console through the C library, and ends. */
#include <stdio.h>

int main(void) {
  printf("Hello from the target machine!\n");
  printf("%d words of 32 bits make %d bytes.\n", 64, 64 * 4);
  return 0;
}
