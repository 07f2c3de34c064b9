// The handlers of the cartridge ROM commands, defined in monitor/rom/ (see
// command_handlers.h for how the loop runs them, command_table.cpp for how a
// handler is added).
#pragma once

#include "command_record.h"

namespace target {

extern "C" {

// None built yet.

}  // extern "C"

// Not built yet: the loop drops their records like those of an unknown code.
inline constexpr auto handle_erase_block = drop_record;
inline constexpr auto handle_program_rom_noerase = drop_record;
inline constexpr auto handle_program_rom = drop_record;
inline constexpr auto handle_read_rom = drop_record;
inline constexpr auto handle_rom_used_size = drop_record;

}  // namespace target
