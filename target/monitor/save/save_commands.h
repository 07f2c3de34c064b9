// The handlers of the save memory commands, defined in monitor/save/ (see
// command_handlers.h for how the loop runs them, command_table.cpp for how a
// handler is added).
#pragma once

#include "command_record.h"

namespace target {

extern "C" {

void handle_detect_save(const CommandRecord& record);

}  // extern "C"

// Not built yet: the loop drops their records like those of an unknown code.
inline constexpr auto handle_save_bank_to_ram = drop_record;
inline constexpr auto handle_ram_to_save_bank = drop_record;
inline constexpr auto handle_read_save = drop_record;         // save read: fills the work buffer
inline constexpr auto handle_read_eeprom = drop_record;       // save read: fills the work buffer
inline constexpr auto handle_write_eeprom = drop_record;      // save write: data in the work buffer
inline constexpr auto handle_write_sram = drop_record;        // save write: data in the work buffer
inline constexpr auto handle_write_flash_save = drop_record;  // save write: data in the work buffer

}  // namespace target
