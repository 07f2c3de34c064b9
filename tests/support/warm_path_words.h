// How many words cross the serial link on the warm path, before the
// operation's own: the tests that damage the Nth word of an operation count
// from there. The host reads the resident monitor's code and constants
// (MONITOR_CONSTANT_BIN, in whole words) with CMD_READ_MEM, then sends
// CMD_CART_FLAGS and reads its one word.
#pragma once

#include <sys/stat.h>

#include <cstdint>

inline uint64_t warm_path_words_to_host() {
  struct stat s {};
  stat(MONITOR_CONSTANT_BIN, &s);
  return (static_cast<uint64_t>(s.st_size) + 3) / 4 + 1;
}

// The two command records, four words each.
inline constexpr uint64_t WARM_PATH_WORDS_TO_TARGET = 8;
