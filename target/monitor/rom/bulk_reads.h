// Comparisons of the ROM window 8 words (32 bytes, one group) at a time, by
// load-multiples (bulk_reads.s). The flash side must read its array.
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
}

}  // namespace target
