// The handler of each command, run by the command loop with the record at hand.
//
// The loop does the framing shared by the save commands (see Framing in
// command_table.h): a save write's data is already in the work buffer when
// its handler runs, and the loop sends DONE_WORD afterwards; a save read's
// handler fills the work buffer and the loop sends it. Every other handler
// moves its own data and sends its own reply.
//
// The cartridge handlers are defined in monitor/rom and monitor/save. Until a
// file defines one, the command it serves is dropped like an unknown code;
// defining it (with this exact signature) is all it takes to serve it.
#pragma once

#include "command_record.h"

namespace target {

extern "C" {

// Memory and target commands (monitor/).
void handle_read_mem(const CommandRecord& record);
void handle_write_mem(const CommandRecord& record);
void handle_search_mem(const CommandRecord& record);
void handle_load_and_run(const CommandRecord& record);
void handle_restart_cart(const CommandRecord& record);
void handle_cart_flags(const CommandRecord& record);

// Cartridge identification (monitor/).
void handle_identify(const CommandRecord& record);

// Cartridge ROM (monitor/rom/).
void handle_erase_block(const CommandRecord& record);
void handle_program_rom_noerase(const CommandRecord& record);
void handle_program_rom(const CommandRecord& record);
void handle_read_rom(const CommandRecord& record);
void handle_rom_used_size(const CommandRecord& record);

// Save memory (monitor/save/).
void handle_detect_save(const CommandRecord& record);
void handle_save_bank_to_ram(const CommandRecord& record);
void handle_ram_to_save_bank(const CommandRecord& record);
void handle_read_save(const CommandRecord& record);         // save read: fills the work buffer
void handle_read_eeprom(const CommandRecord& record);       // save read: fills the work buffer
void handle_write_eeprom(const CommandRecord& record);      // save write: data in the work buffer
void handle_write_sram(const CommandRecord& record);        // save write: data in the work buffer
void handle_write_flash_save(const CommandRecord& record);  // save write: data in the work buffer

}  // extern "C"

}  // namespace target
