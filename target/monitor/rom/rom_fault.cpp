// CMD_ROM_WRITE_REPORT: the outcome of the last erase or programming command.
#include "rom_fault.h"

#include "cart/bank_control.h"
#include "cart/cartridge_bus.h"
#include "cart/flash_read_mode.h"
#include "cart/flash_status_wait.h"
#include "monitor_variables.h"
#include "rom_commands.h"
#include "serial_link.h"

namespace target {

uint32_t rom_fault = tethra::ROM_FAULT_NONE;
uint32_t rom_fault_offset = 0;

void clear_rom_fault() {
  rom_fault = tethra::ROM_FAULT_NONE;
  rom_fault_offset = 0;
}

// Bank 2 with an address 0x10 past ROM_BASE gives offset 0x10010, so the selected bank must still
// be the operation's own.
void note_rom_fault(uint32_t fault, uintptr_t address) {
  if (rom_failed()) return;
  rom_fault = fault;
  // A bank value counts 32 KB units of the whole ROM.
  rom_fault_offset = uint32_t{current_rom_bank} * 0x8000 + static_cast<uint32_t>(address - ROM_BASE);
}

// The fault stays noted, so this repeats on each call until clear_rom_fault. It leaves the failed
// operation's bank selected; the earlier one is not restored.
void return_unready_chips_to_read_mode() {
  if (rom_fault != tethra::ROM_FAULT_NEVER_READY) return;
  const uint32_t h = rom_fault_offset >> 1;
  select_rom_bank(rom_bank_of_halfword(h));
  flash_read_mode(h);
}

// Readiness comes first because the error bits count only once the chip is done.
bool intel_status_ok(uint16_t status, uintptr_t address) {
  if (!(status & FLASH_STATUS_READY))
    note_rom_fault(tethra::ROM_FAULT_NEVER_READY, address);
  else if (status & FLASH_STATUS_ERRORS)
    note_rom_fault(tethra::ROM_FAULT_STATUS | (status & 0xFF), address);
  else
    return true;
  return false;
}

// Reading the report clears nothing, so it can be asked for again.
extern "C" void handle_rom_write_report(const CommandRecord&) {
  const uint32_t reply[2] = {rom_fault, rom_fault_offset};
  serial_send(2, reply);
}

}  // namespace target
