// The handlers of the commands that monitor/ itself serves. Each handler is
// run by the command loop with the record at hand.
//
// The loop does the framing shared by the save writes (see Framing in
// command_table.h): a save write's data is already in the work buffer when
// its handler runs, or the handler takes it off the link itself, and the loop
// sends DONE_WORD afterwards. Every other handler moves its own data and
// sends its own reply.
//
// The cartridge handlers are declared in rom/rom_commands.h and
// save/save_commands.h; command_table.cpp says how a handler is added.
#pragma once

#include "command_record.h"

namespace target {

extern "C" {

// Memory and target commands.
void handle_read_mem(const CommandRecord& record);
void handle_write_mem(const CommandRecord& record);
void handle_search_mem(const CommandRecord& record);
void handle_load_and_run(const CommandRecord& record);
void handle_restart_cart(const CommandRecord& record);
void handle_cart_flags(const CommandRecord& record);

// Cartridge identification.
void handle_identify(const CommandRecord& record);

// The link check of the last command that moved data.
void handle_transfer_crc(const CommandRecord& record);

}  // extern "C"

}  // namespace target
