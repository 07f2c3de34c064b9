// CMD_READ_ROM and CMD_ROM_USED_SIZE: the ROM read out through the link, and
// how much of the flash's end still reads erased.
#include "cart/bank_control.h"
#include "cart/cartridge_bus.h"
#include "command_handlers.h"
#include "monitor_variables.h"
#include "rom_commands.h"
#include "rom_fault.h"
#include "serial_link.h"
#include "tethra_protocol.h"

namespace target {

namespace {

constexpr uint32_t WINDOW_BYTES = 0x2000000;  // one ROM bank
constexpr uint32_t SCAN_STEP = 32;            // the used-size scan looks at one halfword per step

uint16_t bank_of_offset(uint32_t o) { return static_cast<uint16_t>((o >> 15) & 0xFC00); }
uintptr_t window_address(uint32_t o) { return ROM_BASE + (o & (WINDOW_BYTES - 1)); }

// Words straight from the ROM window to the link, as CMD_READ_MEM sends them.
void send_rom_words(uintptr_t address, uint32_t words) {
  handle_read_mem(CommandRecord{tethra::CMD_READ_MEM, address, 4 * words, 0});
}

uint8_t rom_byte(uint32_t o) { return *reinterpret_cast<const volatile uint8_t*>(window_address(o)); }

}  // namespace

// The read moves to the next bank at every 32 MB boundary, so that a whole
// mapped ROM of 64 or 128 MB can be read with one command.
extern "C" void handle_read_rom(const CommandRecord& record) {
  return_unready_chips_to_read_mode();
  uint32_t o = record.address - ROM_BASE;
  uint32_t words = words_for_bytes(record.length);
  while (words != 0) {
    select_rom_bank(bank_of_offset(o));
    const uint32_t to_bank_end = WINDOW_BYTES - (o & (WINDOW_BYTES - 1));
    const uint32_t whole = to_bank_end / 4 < words ? to_bank_end / 4 : words;
    send_rom_words(window_address(o), whole);
    o += 4 * whole;
    words -= whole;
    if (words == 0 || to_bank_end % 4 == 0) continue;
    // A start that is not word-aligned leaves one word across the boundary.
    uint32_t word = 0;
    for (uint32_t i = 0; i < 4; ++i, ++o) {
      select_rom_bank(bank_of_offset(o));
      word |= uint32_t{rom_byte(o)} << (8 * i);
    }
    send_word(word);
    --words;
  }
}

extern "C" void handle_rom_used_size(const CommandRecord&) {
  return_unready_chips_to_read_mode();
  uint32_t free = 0;
  while (free < rom_size) {
    const uint32_t o = rom_size - free - 2;  // the last halfword of the next step from the end
    if ((free & (WINDOW_BYTES - 1)) == 0) select_rom_bank(bank_of_offset(o));
    if (rom_read(window_address(o)) != 0xFFFF) break;
    free += SCAN_STEP;
  }
  send_word(free);
}

}  // namespace target
