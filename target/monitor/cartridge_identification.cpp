// CMD_IDENTIFY: whether the cartridge's mapper answers (cart_flags), then what
// ROM it holds.
#include "command_handlers.h"
#include "memory_map.h"
#include "monitor_variables.h"
#include "cart/bank_control.h"
#include "cart/cartridge_bus.h"
#include "cart/flash_commands.h"
#include "cart/flash_read_mode.h"
#include "cart/flash_status_wait.h"
#include "rom/rom_detection.h"
#include "rom/rom_fault.h"
#include "save/save_window.h"
#include "serial_link.h"

// Run once per identification, never while data move: Thumb code, half the
// size, leaves the room of the 16 KB that the loader moves to the loops that
// keep pace with the link.
#pragma GCC target("thumb")

namespace target {

namespace {

constexpr uint16_t PROBE_SAVE_BANK = 8;
constexpr uint16_t PROBE_ROM_BANK = 0x10;  // shows the ROM from 0x80000
constexpr uint32_t PROBE_WORDS = 256;
constexpr uint32_t BLANK_PROBE_SUM = 0xFFFFFF00;  // 256 words of 0xFFFFFFFF

// On a cartridge without a mapper the bank value 0x10 reaches the chip under
// the bank register as a plain write, and to an Intel-style chip 0x10 is the
// word-program command: its next write would be programmed, and until the
// program is over it reads status. Give it a program of all ones, which
// changes no bit, wait for it, and return it to its array. With a mapper the
// same writes reach a chip reading array, for which they are a read-array and
// a read-status command, and the wait ends at once; where no Intel-style chip
// answers (a mask ROM, a JEDEC-style chip) it may run to its bound, a few
// milliseconds.
void settle_chip_under_bank_register() {
  rom_write(MAPPER_ROM_BANK_REGISTER, 0xFFFF);
  rom_write(MAPPER_ROM_BANK_REGISTER, FLASH_READ_STATUS);
  wait_status_ready(MAPPER_ROM_BANK_REGISTER, FLASH_WORD_POLL_LIMIT);
  rom_write(MAPPER_ROM_BANK_REGISTER, FLASH_READ_ARRAY);
}

// True when it set cart_flags to 2; otherwise cart_flags is the ROM probe's to set.
bool probe_save_banks() {
  const uint8_t b0 = save_byte(0);
  select_save_bank(PROBE_SAVE_BANK);
  const uint8_t b8 = save_byte(0);
  save_byte(0) = static_cast<uint8_t>(b8 + 1);
  select_save_bank(0);
  if (save_byte(0) == b0) {
    // The write did not show at bank 0: banks, or nothing that takes a write.
    select_save_bank(PROBE_SAVE_BANK);
    save_byte(0) = b8;
    select_save_bank(0);
    cart_flags = CART_MAPPED_SAVE;
    return true;
  }
  save_byte(0) = b0;
  return false;
}

void probe_rom_bank() {
  volatile uint32_t* const copy = reinterpret_cast<volatile uint32_t*>(WORK_BUFFER_ADDRESS);
  for (uint32_t i = 0; i < PROBE_WORDS; ++i) copy[i] = rom_read_word(ROM_BASE + 4 * i);
  select_rom_bank(PROBE_ROM_BANK);
  settle_chip_under_bank_register();
  uint32_t i = 0;
  uint32_t sum = 0;
  for (; i < PROBE_WORDS; ++i) {
    const uint32_t word = rom_read_word(ROM_BASE + 4 * i);
    if (word != copy[i]) break;
    sum += word;
  }
  select_rom_bank(0);
  cart_flags = (i == PROBE_WORDS && sum != BLANK_PROBE_SUM) ? CART_PLAIN : CART_OTHER;
}

void identify_cartridge() {
  mapper_setup();
  // The probes below read the ROM.
  return_unready_chips_to_read_mode();
  // The mapper keeps its ROM bank while the monitor is replaced (a program
  // loaded and run in between): start from bank 0, or the detection below
  // would look at whatever bank was left selected.
  select_rom_bank(0);
  if (!probe_save_banks()) probe_rom_bank();
  detect_rom();
  const uint32_t reply[3] = {rom_kind, rom_size, block_size};
  serial_send(3, reply);
  // The chips at 0, 8, 16 and 24 MB, after the reply: detection left some in
  // identifier or autoselect mode.
  for (uint32_t h = 0; h < 0x1000000; h += 0x400000) flash_read_mode(h);
}

}  // namespace

extern "C" void handle_identify(const CommandRecord&) { identify_cartridge(); }

}  // namespace target
