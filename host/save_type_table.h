// What each save type code means to the host: the name the save type line
// prints, the size of the save memory and the bytes one save command moves.
#pragma once

#include <cstdint>

namespace slotio {

struct SaveTypeEntry {
  const char* name;  // nullptr: none, or a code the table does not list
  std::int32_t save_size;
  std::int32_t save_chunk;
};

// Type 2 is the banked SRAM, whose size the cartridge flags tell.
SaveTypeEntry look_up_save_type(std::uint32_t save_type, std::uint32_t cart_flags);

}  // namespace slotio
