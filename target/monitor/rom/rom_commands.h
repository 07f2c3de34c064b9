// The handlers of the cartridge ROM commands, defined in monitor/rom/ (see
// command_handlers.h for how the loop runs them, command_table.cpp for how a
// handler is added).
#pragma once

#include "command_record.h"

namespace target {

extern "C" {

void handle_erase_block(const CommandRecord& record);
void handle_program_rom_noerase(const CommandRecord& record);
void handle_program_rom(const CommandRecord& record);
void handle_read_rom(const CommandRecord& record);
void handle_rom_used_size(const CommandRecord& record);
void handle_rom_write_report(const CommandRecord& record);  // the last erase or programming command

}  // extern "C"

}  // namespace target
