#include "command_table.h"

#include "command_handlers.h"
#include "rom/rom_commands.h"
#include "save/save_commands.h"
#include "tethra_protocol.h"

namespace target {

// Never run: the loop compares a command's handler with it (see command_record.h).
void drop_record(const CommandRecord&) {}

// Run once per command, never while its data move: Thumb code, half the
// size, leaves the room of the 16 KB that the loader moves to the loops that
// keep pace with the link.
#pragma GCC push_options
#pragma GCC target("thumb")
CommandEntry command_for(uint32_t code) {
  using namespace tethra;
  // One command a line. Every name below is a handler that the link must
  // find, so a misspelt or missing handler fails the build. A command that is
  // not built yet has its name bound to drop_record in the "Not built yet"
  // list of its group's header (command_handlers.h, rom/rom_commands.h,
  // save/save_commands.h), and its records are dropped like those of an
  // unknown code. To build one: in that header, replace its line in the list
  // by a declaration in the extern "C" block, and define the handler with that
  // signature in a .cpp of the group's directory that includes the header.
  // Its row here stays as it is; a new code gets a row here as well.
  // clang-format off
  switch (code) {
    case CMD_IDENTIFY: return {handle_identify, Framing::OWN};
    case CMD_LOAD_AND_RUN: return {handle_load_and_run, Framing::OWN};
    case CMD_ERASE_BLOCK: return {handle_erase_block, Framing::OWN};
    case CMD_PROGRAM_ROM_NOERASE: return {handle_program_rom_noerase, Framing::DATA};
    case CMD_PROGRAM_ROM: return {handle_program_rom, Framing::DATA};
    case CMD_READ_MEM: return {handle_read_mem, Framing::DATA};
    case CMD_WRITE_MEM: return {handle_write_mem, Framing::DATA};
    case CMD_SEARCH_MEM: return {handle_search_mem, Framing::OWN};
    case CMD_RESTART_CART: return {handle_restart_cart, Framing::OWN};
    case CMD_SAVE_BANK_TO_RAM: return {handle_save_bank_to_ram, Framing::OWN};
    case CMD_RAM_TO_SAVE_BANK: return {handle_ram_to_save_bank, Framing::OWN};
    case CMD_DETECT_SAVE: return {handle_detect_save, Framing::OWN};
    case CMD_READ_SAVE: return {handle_read_save, Framing::DATA};
    case CMD_READ_EEPROM: return {handle_read_eeprom, Framing::DATA};
    case CMD_WRITE_EEPROM: return {handle_write_eeprom, Framing::SAVE_WRITE};
    case CMD_WRITE_SRAM: return {handle_write_sram, Framing::SAVE_WRITE_DATA};
    case CMD_WRITE_FLASH_SAVE: return {handle_write_flash_save, Framing::SAVE_WRITE_DATA};
    case CMD_READ_ROM: return {handle_read_rom, Framing::DATA};
    case CMD_ROM_USED_SIZE: return {handle_rom_used_size, Framing::OWN};
    case CMD_CART_FLAGS: return {handle_cart_flags, Framing::OWN};
    case CMD_ROM_WRITE_REPORT: return {handle_rom_write_report, Framing::OWN};
    case CMD_TRANSFER_CRC: return {handle_transfer_crc, Framing::OWN};
    default: return {drop_record, Framing::OWN};
  }
  // clang-format on
}
#pragma GCC pop_options

}  // namespace target
