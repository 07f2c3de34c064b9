// The handlers of the save memory commands, defined in monitor/save/ (see
// command_handlers.h for how the loop runs them, command_table.cpp for how a
// handler is added).
#pragma once

#include "command_record.h"

namespace target {

extern "C" {

void handle_detect_save(const CommandRecord& record);
void handle_save_bank_to_ram(const CommandRecord& record);
void handle_ram_to_save_bank(const CommandRecord& record);
void handle_read_save(const CommandRecord& record);         // save read: sends its data itself
void handle_read_eeprom(const CommandRecord& record);       // save read: sends its data itself
void handle_write_eeprom(const CommandRecord& record);      // save write: data in the work buffer
void handle_write_sram(const CommandRecord& record);        // save write: takes its data off the link
void handle_write_flash_save(const CommandRecord& record);  // save write: takes its data off the link

}  // extern "C"

}  // namespace target
