/* A target program that tries to open every path listed in paths.txt (in the
 * directory slotio runs in), one a line, each after a letter and a space:
 * "r" reads up to 32 bytes, "w" creates or empties the file and writes a
 * line, "a" appends a line. It prints one line a path: "PATH: -1" when the
 * host refused the open, else "PATH: read N" or "PATH: written". */
#include <stdint.h>

#include "hostio.h"

static char list[4096];
static char line[64];

static void print_number(int32_t n) {
  char digits[12];
  int at = (int)sizeof digits - 1;
  digits[at] = '\0';
  do {
    digits[--at] = (char)('0' + n % 10);
    n /= 10;
  } while (n > 0);
  hostio_print(digits + at);
}

static void try_path(char kind, const char* path) {
  uint32_t flags = HOSTIO_READ_ONLY;
  if (kind == 'w') flags = HOSTIO_WRITE_ONLY | HOSTIO_CREATE | HOSTIO_TRUNCATE;
  if (kind == 'a') flags = HOSTIO_WRITE_ONLY | HOSTIO_CREATE | HOSTIO_APPEND;
  hostio_print(path);
  const int32_t descriptor = hostio_open(path, flags);
  if (descriptor < 0) {
    hostio_print(": -1\n");
    return;
  }
  if (kind == 'r') {
    const int32_t got = hostio_read(descriptor, line, 32);
    hostio_print(": read ");
    print_number(got < 0 ? 0 : got);
    hostio_print("\n");
  } else {
    static const char text[] = "written by a loaded program\n";
    hostio_write(descriptor, text, sizeof text - 1);
    hostio_print(": written\n");
  }
  hostio_close(descriptor);
}

int main(void) {
  const int32_t descriptor = hostio_open("paths.txt", HOSTIO_READ_ONLY);
  if (descriptor < 0) {
    hostio_print("no paths.txt\n");
    return 1;
  }
  const int32_t size = hostio_read(descriptor, list, sizeof list - 1);
  hostio_close(descriptor);
  list[size < 0 ? 0 : size] = '\0';
  for (char* at = list; *at != '\0';) {
    char* end = at;
    while (*end != '\0' && *end != '\n') ++end;
    const char next = *end;
    *end = '\0';
    if (end - at > 2) try_path(at[0], at + 2);
    at = next == '\0' ? end : end + 1;
  }
  return 0;
}
