// The ROM window 8 words (32 bytes, one group) at a time, by load- and
// store-multiples (word_groups.s). For the comparisons the flash side must
// read its array.
#pragma once

#include <stdint.h>

namespace target {

inline constexpr uint32_t GROUP_BYTES = 32;

extern "C" {
// How many groups from `flash` on read as those from `expected` on, up to the
// first that differs (`groups` when none does). Both word-aligned.
uint32_t equal_groups(const volatile uint32_t* flash, const volatile uint32_t* expected, uint32_t groups);
// How many groups from `flash` on read all ones, up to the first that does
// not (`groups` when all do). Word-aligned.
uint32_t blank_groups(const volatile uint32_t* flash, uint32_t groups);
// Writes `groups` groups from `data` on to the bus from `bus` on, each word as
// two halfwords, the low one first. Both word-aligned.
void write_groups(uintptr_t bus, const volatile uint32_t* data, uint32_t groups);
// The same copy from any word-aligned place to any other.
void copy_groups(volatile uint32_t* to, const volatile uint32_t* from, uint32_t groups);
}

}  // namespace target
