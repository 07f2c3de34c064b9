/* The decimal digits of a number, for the test programs' own lines. */
#pragma once

#include <stdint.h>

/* Writes the digits of `value` at `at` (no terminating zero) and returns the
   place after the last. */
static inline char* append_decimal(char* at, uint32_t value) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = (char)('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) *at++ = digits[--n];
  return at;
}
