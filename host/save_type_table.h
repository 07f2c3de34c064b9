// Everything the host knows of each save type code: the name the save type
// line prints, the size of the save memory, the bytes one save command moves,
// and the commands that read and write it. One row per save type in
// save_type_table.cpp: a new save type is its row there.
#pragma once

#include <cstdint>

namespace slotio {

struct SaveTypeEntry {
  const char* name;  // nullptr: none, or a code the table does not list
  std::int32_t save_size;
  std::int32_t save_chunk;
  std::uint32_t read_command;   // reads one chunk at read_base + its offset
  std::uint32_t read_base;      // where the read command finds offset 0
  std::uint32_t write_command;  // 0: the save type has no write command
};

// Type 2 is the banked SRAM, whose size the cartridge flags tell.
SaveTypeEntry look_up_save_type(std::uint32_t save_type, std::uint32_t cart_flags);

// A code that the table lists, or SAVE_NONE: what a cached save type can be.
bool is_known_save_type(std::uint32_t save_type);

}  // namespace slotio
