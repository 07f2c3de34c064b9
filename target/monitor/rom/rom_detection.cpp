#include "rom_detection.h"

#include "cart/bank_control.h"
#include "cart/cartridge_bus.h"
#include "cart/flash_commands.h"
#include "cart/jedec_flash_commands.h"
#include "monitor_variables.h"
#include "tethra_protocol.h"

// Run once per identification, never while data move: Thumb code, half the
// size, leaves the room of the 16 KB that the loader moves to the loops that
// keep pace with the link.
#pragma GCC target("thumb")

namespace target {

namespace {

using namespace tethra;

constexpr uint16_t MANUFACTURER_BUFFERED_AND_BOOT = 0x89;
constexpr uint16_t MANUFACTURER_TOP_BOOT = 0xB0;
constexpr uint16_t MANUFACTURER_PAGE_PAIR = 0x1C;
constexpr uint16_t MANUFACTURER_JEDEC = 0x04;

constexpr uint16_t DEVICE_TOP_BOOT = 0x00E2;
constexpr uint16_t DEVICE_PAGE_PAIR = 0x0020;
constexpr uint16_t DEVICE_BOTTOM_BOOT = 0x8897;
constexpr uint16_t DEVICE_JEDEC_1M = 0x22DA;
constexpr uint16_t DEVICE_JEDEC_2M = 0x22C4;

// Where a chip's codes sit: a single chip answers its device code at the
// second halfword, a pair's first chip at the third (its second word).
constexpr uintptr_t SINGLE_DEVICE_CODE_OFFSET = 2;
constexpr uintptr_t PAIR_DEVICE_CODE_OFFSET = 4;
constexpr uintptr_t ROM_AT_8MB = ROM_BASE + 0x800000;
constexpr uintptr_t ROM_AT_16MB = ROM_BASE + 0x1000000;

// Every commercially made cartridge for this machine carries these bytes at
// offset 4; a cartridge without flash that has them is taken for a mask ROM.
constexpr uint8_t REFERENCE_HEADER[16] = {0x24, 0xFF, 0xAE, 0x51, 0x69, 0x9A, 0xA2, 0x21,
                                          0x3D, 0x84, 0x82, 0x0A, 0x84, 0xE4, 0x09, 0xAD};
constexpr uintptr_t HEADER_ADDRESS = ROM_BASE + 4;

constexpr uint32_t MB = 0x100000;
constexpr uint32_t ROM_WINDOW_SIZE = 0x2000000;
constexpr uint32_t UNLOCK_STEP = 0x4000;  // the smallest block of any pair: 2 x 8 KB

// Where a pair looks for more pairs like it. Each further pair that answers
// doubles the size.
enum class FurtherPairs : uint8_t {
  NONE,
  AT_8MB,            // one probe at 0x08800000
  AT_16MB,           // one probe at 0x09000000
  AT_8MB_THEN_16MB,  // 0x08800000, and when that answers 0x09000000
  IN_BANKS,          // with a mapper only: ROM banks 0x400, then 0x800
};

struct PairDevice {
  uint16_t device;      // the first chip's code
  uint16_t answers[2];  // codes that count as a further pair
  uint8_t kind;
  uint8_t size_mb;  // without further pairs
  FurtherPairs further;
  bool top_boot;
  bool clears_locks;  // lock bits set at power-up
};

constexpr PairDevice PAIR_DEVICES[] = {
    {0x0016, {0, 0}, FLASH_BUFFERED_PAIR, 8, FurtherPairs::NONE, false, false},
    {0x0017, {0, 0}, FLASH_BUFFERED_PAIR, 16, FurtherPairs::NONE, false, false},
    {0x0018, {0x0018, 0x0018}, FLASH_BUFFERED_PAIR, 32, FurtherPairs::IN_BANKS, false, false},
    {0x8801, {0x8801, 0x8801}, FLASH_BUFFERED_PAIR, 16, FurtherPairs::AT_16MB, false, true},
    {0x8802, {0x8802, 0x8802}, FLASH_BUFFERED_PAIR, 32, FurtherPairs::IN_BANKS, false, true},
    {0x8803, {0, 0}, FLASH_BUFFERED_PAIR, 32, FurtherPairs::NONE, false, true},
    {0x8896, {0x8896, 0x8897}, FLASH_BOOT_PAIR, 8, FurtherPairs::AT_8MB, true, false},
    {0x8897, {0x8896, 0x8897}, FLASH_BOOT_PAIR, 8, FurtherPairs::AT_8MB, false, false},
    {0x88C4, {0x88C4, 0x88C5}, FLASH_BOOT_PAIR, 8, FurtherPairs::AT_8MB_THEN_16MB, true, true},
    {0x88C5, {0x88C4, 0x88C5}, FLASH_BOOT_PAIR, 8, FurtherPairs::AT_8MB_THEN_16MB, false, true},
    {0x88CC, {0x88CC, 0x88CD}, FLASH_BOOT_PAIR, 16, FurtherPairs::AT_16MB, true, true},
    {0x88CD, {0x88CC, 0x88CD}, FLASH_BOOT_PAIR, 16, FurtherPairs::AT_16MB, false, true},
};

void set_result(uint32_t kind, uint32_t size, uint32_t block) {
  rom_kind = kind;
  rom_size = size;
  block_size = block;
}

bool answers(const PairDevice& pair, uint16_t code) { return code == pair.answers[0] || code == pair.answers[1]; }

// Puts the pair at `pair_base` into identifier mode and reads its first chip's
// device code. The first pair's first chip is returned to its array unless
// `skip_read_array`.
bool further_pair_answers(const PairDevice& pair, uintptr_t pair_base, bool skip_read_array = false) {
  rom_write(pair_base, FLASH_READ_IDENTIFIER);
  if (!skip_read_array) rom_write(ROM_BASE, FLASH_READ_ARRAY);
  return answers(pair, rom_read(pair_base + PAIR_DEVICE_CODE_OFFSET));
}

bool bank_answers(const PairDevice& pair, uint16_t bank) {
  select_rom_bank(bank);
  rom_write(ROM_BASE, FLASH_READ_IDENTIFIER);
  const bool answered = answers(pair, rom_read(ROM_BASE + PAIR_DEVICE_CODE_OFFSET));
  if (pair.clears_locks)
    unlock_all_blocks();
  else
    rom_write(ROM_BASE, FLASH_READ_ARRAY);  // the read mode at the end of the command reaches bank 0 only
  return answered;
}

// cart_flags 2 also means a save memory that a byte write cannot change, on a
// cartridge that may have no mapper: there the bank selection reaches the
// same chips, which would answer every bank probe. Bank 0's first chip is in
// identifier mode when this runs; a read-array command given in bank 0x400
// leaves it there only if the selection reached other chips.
bool rom_banks_switch(const PairDevice& pair) {
  select_rom_bank(0x400);
  rom_write(ROM_BASE, FLASH_READ_ARRAY);
  select_rom_bank(0);
  return answers(pair, rom_read(ROM_BASE + PAIR_DEVICE_CODE_OFFSET));
}

void detect_pair(uint16_t device) {
  for (const PairDevice& pair : PAIR_DEVICES) {
    if (pair.device != device) continue;
    set_result(pair.kind, pair.size_mb * MB, pair.kind == FLASH_BUFFERED_PAIR ? 0x40000 : 0x20000);
    top_boot = pair.top_boot;
    switch (pair.further) {
      case FurtherPairs::NONE:
        break;
      case FurtherPairs::AT_8MB:
        if (further_pair_answers(pair, ROM_AT_8MB)) rom_size *= 2;
        break;
      case FurtherPairs::AT_16MB:
        if (further_pair_answers(pair, ROM_AT_16MB)) rom_size *= 2;
        break;
      case FurtherPairs::AT_8MB_THEN_16MB:
        if (further_pair_answers(pair, ROM_AT_8MB)) {
          rom_size *= 2;
          if (further_pair_answers(pair, ROM_AT_16MB, true)) rom_size *= 2;
        }
        break;
      case FurtherPairs::IN_BANKS:
        if (cart_flags != CART_MAPPED_SAVE) break;
        if (rom_banks_switch(pair) && bank_answers(pair, 0x400)) {
          rom_size *= 2;
          if (bank_answers(pair, 0x800)) {
            rom_size *= 2;
            // Bank 0xC00 is taken on trust, not probed; its chips come up
            // with their blocks locked like the others, and every erase or
            // program there would fail.
            if (pair.clears_locks) {
              select_rom_bank(0xC00);
              unlock_all_blocks();
            }
          }
        }
        select_rom_bank(0);
        break;
    }
    if (pair.clears_locks) unlock_all_blocks();
    return;
  }
}

void detect_buffered_or_boot(uint16_t d) {
  switch (d) {
    case 0x0016:
      set_result(FLASH_BUFFERED, 4 * MB, 0x20000);
      return;
    case 0x0017:
      set_result(FLASH_BUFFERED, 8 * MB, 0x20000);
      return;
    case 0x0018:
      set_result(FLASH_BUFFERED, 16 * MB, 0x20000);
      return;
    case DEVICE_BOTTOM_BOOT:
      set_result(FLASH_BOTTOM_BOOT, 4 * MB, 0x10000);
      return;
    default:
      detect_pair(rom_read(ROM_BASE + PAIR_DEVICE_CODE_OFFSET));
      return;
  }
}

void detect_page_pair() {
  if (rom_read(ROM_BASE + PAIR_DEVICE_CODE_OFFSET) != DEVICE_PAGE_PAIR) return;
  rom_write(ROM_AT_8MB, FLASH_READ_IDENTIFIER);
  rom_write(ROM_BASE, FLASH_READ_ARRAY);
  const bool second_pair = rom_read(ROM_AT_8MB + PAIR_DEVICE_CODE_OFFSET) == DEVICE_PAGE_PAIR;
  set_result(FLASH_PAGE_PAIR, second_pair ? 16 * MB : 8 * MB, 0x20000);
  top_boot = 1;
}

bool header_matches() {
  for (uint32_t i = 0; i < sizeof REFERENCE_HEADER; i += 2) {
    const uint16_t expected = static_cast<uint16_t>(REFERENCE_HEADER[i] | REFERENCE_HEADER[i + 1] << 8);
    if (rom_read(HEADER_ADDRESS + i) != expected) return false;
  }
  return true;
}

// Past the end of a mask ROM the bus returns the low 16 bits of the halfword
// address, which at every 1 MB boundary reads 0, 1, 2, ...
bool open_bus_at(uintptr_t base) {
  for (uint32_t k = 0; k < 256; ++k)
    if (rom_read(base + 2 * k) != k) return false;
  return true;
}

void detect_mask_rom() {
  if (!header_matches()) return;
  uint32_t size = 0;
  while (size < ROM_WINDOW_SIZE && !open_bus_at(ROM_BASE + size)) size += MB;
  set_result(ROM_MASK, size, 0);
}

void detect_jedec() {
  jedec_command(FLASH_JEDEC_AUTOSELECT);
  if (rom_read(ROM_BASE) != MANUFACTURER_JEDEC) return;
  const uint16_t d = rom_read(ROM_BASE + SINGLE_DEVICE_CODE_OFFSET);
  if (d == DEVICE_JEDEC_2M)
    set_result(FLASH_JEDEC_2M, 2 * MB, 0x10000);
  else if (d == DEVICE_JEDEC_1M)
    set_result(FLASH_JEDEC_1M, 1 * MB, 0x10000);
}

}  // namespace

void unlock_all_blocks() {
  for (uint32_t o = 0; o < ROM_WINDOW_SIZE; o += UNLOCK_STEP) {
    for (uintptr_t chip = ROM_BASE + o; chip <= ROM_BASE + o + 2; chip += 2) {
      rom_write(chip, FLASH_LOCK_SETUP);
      rom_write(chip, FLASH_CONFIRM);
      rom_write(chip, FLASH_READ_ARRAY);
    }
  }
}

void detect_rom() {
  rom_write(ROM_BASE, FLASH_READ_IDENTIFIER);
  const uint16_t m = rom_read(ROM_BASE);
  const uint16_t d = rom_read(ROM_BASE + SINGLE_DEVICE_CODE_OFFSET);
  set_result(ROM_NONE, 0, 0);
  top_boot = 0;

  switch (m) {
    case MANUFACTURER_BUFFERED_AND_BOOT:
      detect_buffered_or_boot(d);
      break;
    case MANUFACTURER_TOP_BOOT:
      if (d == DEVICE_TOP_BOOT) set_result(FLASH_TOP_BOOT, 8 * MB, 0x10000);
      break;
    case MANUFACTURER_PAGE_PAIR:
      detect_page_pair();
      break;
    default:
      detect_mask_rom();
      break;
  }
  // A JEDEC-style chip ignores the identifier command above and may read as
  // anything, a valid header included.
  if (rom_kind == ROM_NONE || rom_kind == ROM_MASK) detect_jedec();
}

}  // namespace target
