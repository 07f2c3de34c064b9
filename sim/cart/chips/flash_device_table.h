// The cartridge's NOR flash chips, as data: the ROM chips and the flash save
// chips of the save window, what each one answers, how it is divided into
// blocks, its lock bits, its command-cycle wiring and its times. The behaviour
// is written once per command-set family (intel_flash_chip, jedec_flash_chip).
// Rows name their fields, so that neighbouring columns cannot be swapped.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tethrasim {

enum class FlashFamily : uint8_t { INTEL, JEDEC };

enum class LockBits : uint8_t {
  NONE,       // no lock bits: 0x60 is no command of the chip
  CLEAR_ALL,  // non-volatile lock bits; 0x60/0xD0 clears every block's bit at once
  PER_BLOCK,  // volatile lock bits; 0x60/0xD0 clears the addressed block's bit
};

struct BlockRun {
  uint32_t count;
  uint32_t bytes;
};

// The status bits a JEDEC-style chip drives while it works.
inline constexpr uint16_t JEDEC_STATUS_DATA_POLL = 0x80;    // complement of the data being programmed
inline constexpr uint16_t JEDEC_STATUS_TOGGLE = 0x40;       // toggles on every read
inline constexpr uint16_t JEDEC_STATUS_TIMED_OUT = 0x20;    // the operation ran past its time
inline constexpr uint16_t JEDEC_STATUS_ERASE_TIMER = 0x08;  // set while erasing

// How a JEDEC-style chip is wired and decodes its command cycles. Addresses
// are in the chip's bus units: words on the ROM bus, bytes in the save window.
struct JedecWiring {
  uint32_t unlock_1 = 0;      // the 0xAA cycle, and the command cycle after the unlock
  uint32_t unlock_2 = 0;      // the 0x55 cycle
  uint32_t command_mask = 0;  // the address lines decoded in command cycles
  // Identifier mode: the codes at units 0 and 1 of every run of this many
  // units; the rest of a run reads 0, or the array where identifier_rest_array.
  uint32_t identifier_span = 0;
  bool identifier_rest_array = false;
  uint16_t status_bits = 0;  // which JEDEC_STATUS_ bits the chip has
  // A program of a 1 over a 0 keeps the chip busy until its time runs out, then
  // sets TIMED_OUT and waits for a reset; else the 0 is kept and the program ends.
  bool failed_program_times_out = false;
};

// Word mode on the 16-bit ROM bus: word 0x555 and 0x2AA (bus offsets 0xAAA and 0x554), A0-A10 decoded.
inline constexpr JedecWiring JEDEC_WORD_MODE{
    .unlock_1 = 0x555,
    .unlock_2 = 0x2AA,
    .command_mask = 0x7FF,
    .identifier_span = 0x100,
    .status_bits = JEDEC_STATUS_DATA_POLL | JEDEC_STATUS_TOGGLE | JEDEC_STATUS_TIMED_OUT | JEDEC_STATUS_ERASE_TIMER,
    .failed_program_times_out = true,
};

// The byte-wide save chips: 0x5555 and 0x2AAA of the window, A0-A14 decoded.
inline constexpr JedecWiring JEDEC_SAVE_WINDOW{
    .unlock_1 = 0x5555,
    .unlock_2 = 0x2AAA,
    .command_mask = 0x7FFF,
    .identifier_span = 0x10000,
    .identifier_rest_array = true,
    .status_bits = JEDEC_STATUS_DATA_POLL | JEDEC_STATUS_TOGGLE | JEDEC_STATUS_TIMED_OUT,
};

struct FlashDeviceInfo {
  const char* name = "";
  uint16_t manufacturer = 0;
  uint16_t device = 0;
  FlashFamily family = FlashFamily::INTEL;
  uint8_t bus_bytes = 2;  // 2: a 16-bit chip on the ROM bus; 1: a byte-wide chip of the save window
  uint32_t chip_bytes = 0;
  std::array<BlockRun, 4> layout{};  // blocks (sectors) in address order; unused runs have count 0
  JedecWiring jedec{};               // JEDEC family only
  LockBits locks = LockBits::NONE;
  bool locked_at_power_up = false;
  bool accepts_0xdc_after_0x60 = false;  // a lock command of the large flash save's family
  uint32_t buffer_words = 0;             // 0: no 0xE8 buffered program
  // Bus units of a page; 0: none. Intel family: the 0x41 page program. JEDEC
  // family: 0xA0 loads a page, which is erased and written as a whole, and
  // the chip has no erase commands.
  uint32_t page_words = 0;
  uint32_t bank_bytes = 0;  // JEDEC family: 0xB0 picks which bank of this size the bus sees; 0: none
  // Typical times: how long the chip stays busy.
  uint32_t word_program_us = 0;
  uint32_t buffer_program_us = 0;  // one buffered or page operation
  uint32_t block_erase_us = 0;
  uint32_t chip_erase_us = 0;  // JEDEC family
  // JEDEC family, where the data sheet gives a maximum: an operation still
  // busy past it (a chip that never gets ready) shows TIMED_OUT. 0: none known.
  uint32_t word_program_max_us = 0;
  uint32_t buffer_program_max_us = 0;
  uint32_t erase_max_us = 0;    // a sector or the whole chip
  uint32_t lock_change_us = 0;  // 0: lock bits change at once (volatile ones do)
};

std::span<const FlashDeviceInfo> flash_devices();

// nullptr when no chip of the table answers these codes.
const FlashDeviceInfo* find_flash_device(uint16_t manufacturer, uint16_t device);

uint32_t layout_bytes(const FlashDeviceInfo& info);
uint32_t layout_blocks(const FlashDeviceInfo& info);

}  // namespace tethrasim
