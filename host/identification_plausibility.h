// Whether identification values taken from the cable's registers can be
// what an identification reported. A cable whose pipe 1 is out of step (a
// run ended between a read and its reply) hands out other values; so does
// one whose registers hold something else.
#pragma once

#include <cstdint>

namespace slotio {

// Each of save_type, rom_kind, rom_size and block_size is a value that the
// monitor's save type detection or ROM identification can report.
bool identification_is_possible(std::uint32_t save_type, std::uint32_t rom_kind, std::uint32_t rom_size,
                                std::uint32_t block_size);

// The cartridge flags that CMD_CART_FLAGS can answer: 0, 1 or 2.
bool cart_flags_are_possible(std::uint32_t cart_flags);

}  // namespace slotio
