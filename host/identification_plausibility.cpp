#include "identification_plausibility.h"

#include <initializer_list>

#include "save_type_table.h"
#include "tethra_protocol.h"

namespace slotio {

using namespace tethra;

namespace {

constexpr std::uint32_t MB = 0x100000;

bool one_of(std::uint32_t value, std::initializer_list<std::uint32_t> allowed) {
  for (std::uint32_t a : allowed)
    if (value == a) return true;
  return false;
}

}  // namespace

bool identification_is_possible(std::uint32_t save_type, std::uint32_t rom_kind, std::uint32_t rom_size,
                                std::uint32_t block_size) {
  // The save type table's codes; the ROM kinds; sizes in whole megabytes up
  // to the largest flash; the erase blocks of the flash kinds, or none.
  return is_known_save_type(save_type) && rom_kind <= FLASH_PAGE_PAIR && rom_size % MB == 0 && rom_size <= 128 * MB &&
         one_of(block_size, {0, 0x10000, 0x20000, 0x40000});
}

bool cart_flags_are_possible(std::uint32_t cart_flags) { return cart_flags <= 2; }

}  // namespace slotio
