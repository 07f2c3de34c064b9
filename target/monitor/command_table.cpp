#include "command_table.h"

#include "command_handlers.h"
#include "tethra_protocol.h"

namespace target {

// Handlers that live outside this directory may be missing from a build: a
// weak reference to one that nobody defines is null, and its code is dropped.
extern "C" {
__attribute__((weak)) void handle_identify(const CommandRecord& record);
__attribute__((weak)) void handle_erase_block(const CommandRecord& record);
__attribute__((weak)) void handle_program_rom_noerase(const CommandRecord& record);
__attribute__((weak)) void handle_program_rom(const CommandRecord& record);
__attribute__((weak)) void handle_read_rom(const CommandRecord& record);
__attribute__((weak)) void handle_rom_used_size(const CommandRecord& record);
__attribute__((weak)) void handle_detect_save(const CommandRecord& record);
__attribute__((weak)) void handle_save_bank_to_ram(const CommandRecord& record);
__attribute__((weak)) void handle_ram_to_save_bank(const CommandRecord& record);
__attribute__((weak)) void handle_read_save(const CommandRecord& record);
__attribute__((weak)) void handle_read_eeprom(const CommandRecord& record);
__attribute__((weak)) void handle_write_eeprom(const CommandRecord& record);
__attribute__((weak)) void handle_write_sram(const CommandRecord& record);
__attribute__((weak)) void handle_write_flash_save(const CommandRecord& record);
}

CommandEntry command_for(uint32_t code) {
  using namespace tethra;
  // Laid out one command a line.
  // clang-format off
  switch (code) {
    case CMD_IDENTIFY: return {handle_identify, Framing::OWN};
    case CMD_LOAD_AND_RUN: return {handle_load_and_run, Framing::OWN};
    case CMD_ERASE_BLOCK: return {handle_erase_block, Framing::OWN};
    case CMD_PROGRAM_ROM_NOERASE: return {handle_program_rom_noerase, Framing::OWN};
    case CMD_PROGRAM_ROM: return {handle_program_rom, Framing::OWN};
    case CMD_READ_MEM: return {handle_read_mem, Framing::OWN};
    case CMD_WRITE_MEM: return {handle_write_mem, Framing::OWN};
    case CMD_SEARCH_MEM: return {handle_search_mem, Framing::OWN};
    case CMD_RESTART_CART: return {handle_restart_cart, Framing::OWN};
    case CMD_SAVE_BANK_TO_RAM: return {handle_save_bank_to_ram, Framing::OWN};
    case CMD_RAM_TO_SAVE_BANK: return {handle_ram_to_save_bank, Framing::OWN};
    case CMD_DETECT_SAVE: return {handle_detect_save, Framing::OWN};
    case CMD_READ_SAVE: return {handle_read_save, Framing::SAVE_READ};
    case CMD_READ_EEPROM: return {handle_read_eeprom, Framing::SAVE_READ};
    case CMD_WRITE_EEPROM: return {handle_write_eeprom, Framing::SAVE_WRITE};
    case CMD_WRITE_SRAM: return {handle_write_sram, Framing::SAVE_WRITE};
    case CMD_WRITE_FLASH_SAVE: return {handle_write_flash_save, Framing::SAVE_WRITE};
    case CMD_READ_ROM: return {handle_read_rom, Framing::OWN};
    case CMD_ROM_USED_SIZE: return {handle_rom_used_size, Framing::OWN};
    case CMD_CART_FLAGS: return {handle_cart_flags, Framing::OWN};
    default: return {nullptr, Framing::OWN};
  }
  // clang-format on
}

}  // namespace target
