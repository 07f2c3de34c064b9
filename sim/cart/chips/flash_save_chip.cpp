/*
 * Models byte-wide flash save chips as a command state machine over one byte array. write8 moves
 * step_ through the unlock cycles to a command; program and erase change bytes_ at once, and
 * start_busy then makes reads of the affected range show status until timer_ runs out. Chips with
 * a page size gather bytes in page_ instead, and finish_page commits them once the page is full or
 * the pause between bytes was too long. read8 and write8 both check for that pause before anything
 * else.
 */
#include "cart/chips/flash_save_chip.h"

#include <algorithm>

namespace tethrasim {

namespace {

constexpr uint32_t KB = 1024;
// Must stay a power of two: sector starts are found by masking with SECTOR_BYTES - 1.
constexpr uint32_t SECTOR_BYTES = 4 * KB;
// The chips decode A0-A14 of the command addresses.
constexpr uint32_t COMMAND_ADDRESS_MASK = 0x7FFF;
constexpr uint32_t UNLOCK_ADDRESS_1 = 0x5555;
constexpr uint32_t UNLOCK_ADDRESS_2 = 0x2AAA;
constexpr uint8_t CYCLE_UNLOCK_1 = 0xAA;
constexpr uint8_t CYCLE_UNLOCK_2 = 0x55;
constexpr uint8_t CMD_IDENTIFIER = 0x90;
constexpr uint8_t CMD_RESET = 0xF0;
constexpr uint8_t CMD_ERASE_SETUP = 0x80;
constexpr uint8_t CMD_SECTOR_ERASE = 0x30;
constexpr uint8_t CMD_CHIP_ERASE = 0x10;
constexpr uint8_t CMD_PROGRAM = 0xA0;
constexpr uint8_t CMD_BANK = 0xB0;
// A pause longer than this between the bytes of a page ends the load. It is
// the chip's own timer, not a busy period, so the time scale does not apply.
constexpr uint64_t PAGE_LOAD_PAUSE_US = 150;

// Times: the typical ones where they are known; where only a maximum is known
// the model takes the maximum, which the target's waits must cope with anyway.
// No chip-erase times are known: taken as one sector erase.
// clang-format off
const FlashSaveInfo CHIPS[] = {
  // name                 mfr   dev   size       page  program  sector    chip
  {"flash save BF/D4",    0xBF, 0xD4, 64 * KB,   0,    14,      18000,    18000},
  {"flash save C2/1C",    0xC2, 0x1C, 64 * KB,   0,    10000,   2000000,  2000000},
  {"flash save 32/1B",    0x32, 0x1B, 64 * KB,   0,    10000,   500000,   500000},
  {"flash save 1F/3D",    0x1F, 0x3D, 64 * KB,   128,  20000,   0,        0},
  {"flash save C2/09",    0xC2, 0x09, 128 * KB,  0,    10000,   2000000,  2000000},
  {"flash save 62/13",    0x62, 0x13, 128 * KB,  0,    10000,   2000000,  2000000},
};
// clang-format on

bool at(uint32_t offset, uint32_t address) { return (offset & COMMAND_ADDRESS_MASK) == address; }

}  // namespace

std::span<const FlashSaveInfo> flash_save_chips() { return CHIPS; }

const FlashSaveInfo* find_flash_save_chip(uint8_t manufacturer, uint8_t device) {
  for (const auto& c : CHIPS)
    if (c.manufacturer == manufacturer && c.device == device) return &c;
  return nullptr;
}

FlashSaveChip::FlashSaveChip(const FlashSaveInfo& info, VirtualClock& clock, LogSink log)
    : info_(info), bytes_(info.bytes, 0xFF), timer_(clock), log_(info.name, std::move(log)), page_(info.page_bytes) {}

// A page load cut off by the power loss is lost; bank 0 shows again.
void FlashSaveChip::power_on() {
  step_ = Step::IDLE;
  identifier_ = false;
  bank_ = 0;
  // The result of a program or erase is already in bytes_ when its busy period starts, so stopping
  // the timer is enough to end it.
  timer_.stop();
  page_loaded_ = 0;
}

// Callers update bytes_ first; this only sets which addresses read as status, and for how long.
void FlashSaveChip::start_busy(uint32_t first, uint32_t length, uint32_t us, bool erasing, uint8_t polled) {
  busy_first_ = first;
  busy_length_ = length;
  erasing_ = erasing;
  polled_ = polled;
  timer_.start_us(us);
}

void FlashSaveChip::check_page_pause() {
  // The pause is measured from the last loaded byte, so a load that has received none yet stays
  // open.
  if (step_ != Step::PAGE_LOAD || page_loaded_ == 0) return;
  if (timer_.clock().now() - last_load_cycle_ > microseconds_to_cycles(PAGE_LOAD_PAUSE_US)) finish_page();
}

// The page is erased and written as a whole: bytes that were not loaded end erased.
void FlashSaveChip::finish_page() {
  step_ = Step::IDLE;
  if (page_loaded_ < info_.page_bytes)
    log_.note("page at " + chip_hex(page_first_, 5) + " loaded with " + std::to_string(page_loaded_) +
              " bytes only; the rest of it ends erased");
  std::copy(page_.begin(), page_.end(), bytes_.begin() + page_first_);
  uint32_t sector = page_first_ & ~(SECTOR_BYTES - 1);
  // The whole 4 KB sector around the page reads as busy: a page at 0x01280 covers 0x01000-0x01FFF.
  // Data polling follows the page's last byte, whether or not it was loaded.
  start_busy(sector, SECTOR_BYTES, info_.program_us, false, page_[page_.size() - 1]);
  page_loaded_ = 0;
}

uint8_t FlashSaveChip::read8(uint32_t offset) {
  check_page_pause();
  uint32_t a = chip_address(offset) % info_.bytes;
  // The unsigned subtraction wraps for addresses below busy_first_, so one comparison tests both
  // ends of the range. Outside it, reads go on as usual.
  if (timer_.busy() && a - busy_first_ < busy_length_) {
    toggle_ ^= FLASH_SAVE_STATUS_TOGGLE;
    // While programming, the poll bit is the complement of the written value's; while erasing it
    // reads 0, as the erased byte will have it set.
    return static_cast<uint8_t>(toggle_ | (erasing_ ? 0 : (~polled_ & FLASH_SAVE_STATUS_DATA_POLL)));
  }
  // The test uses the window offset, so the codes appear at 0 and 1 whichever bank is selected;
  // other offsets still read the array.
  if (identifier_ && (offset & 0xFFFF) < 2) return (offset & 1) ? info_.device : info_.manufacturer;
  return bytes_[a];
}

void FlashSaveChip::abandon(uint32_t offset, uint8_t value) {
  log_.note("write " + chip_hex(value, 2) + " at " + chip_hex(offset, 4) +
            " breaks the command sequence: back to reading");
  step_ = Step::IDLE;
  identifier_ = false;
}

void FlashSaveChip::write8(uint32_t offset, uint8_t value) {
  check_page_pause();
  offset &= 0xFFFF;
  uint32_t a = chip_address(offset) % info_.bytes;
  // Page bytes are data whatever their value, so this comes before the reset check: 0xF0 is stored
  // here, not obeyed.
  if (step_ == Step::PAGE_LOAD) {
    if (page_loaded_ == 0) page_first_ = a & ~(info_.page_bytes - 1);
    if ((a & ~(info_.page_bytes - 1)) != page_first_)
      log_.note("page byte at " + chip_hex(a, 5) + " outside the page at " + chip_hex(page_first_, 5));
    // Only the low address bits pick the slot: with the page at 0x01280, a byte sent to 0x01305 is
    // logged but still lands in slot 5.
    page_[a & (info_.page_bytes - 1)] = value;
    ++page_loaded_;
    last_load_cycle_ = timer_.clock().now();
    if (page_loaded_ == info_.page_bytes) finish_page();
    return;
  }
  // Writes are refused for the whole chip, reset included, although reads show status only in the
  // busy range.
  if (timer_.busy()) {
    log_.note("write " + chip_hex(value, 2) + " at " + chip_hex(offset, 4) + " while busy: ignored");
    return;
  }
  switch (step_) {
    case Step::PROGRAM:
      step_ = Step::IDLE;
      // Programming can only clear bits: 0x3C over 0xF0 leaves 0x30. Polling still follows the
      // requested value, not the stored one.
      bytes_[a] &= value;
      start_busy(a & ~(SECTOR_BYTES - 1), SECTOR_BYTES, info_.program_us, false, value);
      return;
    case Step::BANK_SELECT:
      step_ = Step::IDLE;
      if (offset == 0) {
        bank_ = value & 1;
      } else {
        abandon(offset, value);
      }
      return;
    default:
      break;
  }
  // Reached only outside the data cycles above; it leaves identifier mode but keeps the selected
  // bank.
  if (value == CMD_RESET) {
    step_ = Step::IDLE;
    identifier_ = false;
    return;
  }
  switch (step_) {
    case Step::IDLE:
      if (value == CYCLE_UNLOCK_1 && at(offset, UNLOCK_ADDRESS_1)) {
        step_ = Step::UNLOCKED_1;
      } else {
        // Unlike abandon, a stray write here leaves identifier mode on.
        log_.note("write " + chip_hex(value, 2) + " at " + chip_hex(offset, 4) + " is no command: ignored");
      }
      return;
    case Step::UNLOCKED_1:
      if (value == CYCLE_UNLOCK_2 && at(offset, UNLOCK_ADDRESS_2)) {
        step_ = Step::UNLOCKED_2;
        return;
      }
      break;
    case Step::UNLOCKED_2:
      // Address line A15 is not decoded, so 0xD555 matches 0x5555 as well. Each break in this
      // switch ends in abandon below.
      if (!at(offset, UNLOCK_ADDRESS_1)) break;
      if (value == CMD_IDENTIFIER) {
        identifier_ = true;
        step_ = Step::IDLE;
        return;
      }
      if (value == CMD_PROGRAM) {
        step_ = info_.page_bytes ? Step::PAGE_LOAD : Step::PROGRAM;
        page_loaded_ = 0;
        // finish_page copies the whole buffer, so slots that receive no byte must already hold
        // 0xFF.
        std::fill(page_.begin(), page_.end(), 0xFF);
        return;
      }
      // Chips with a page size take no erase commands, as each page load replaces the old
      // contents.
      if (value == CMD_ERASE_SETUP && info_.page_bytes == 0) {
        step_ = Step::ERASE_SETUP;
        return;
      }
      // Only chips larger than the 64 KB window have a second bank to select.
      if (value == CMD_BANK && info_.bytes > 0x10000) {
        step_ = Step::BANK_SELECT;
        return;
      }
      break;
    case Step::ERASE_SETUP:
      if (value == CYCLE_UNLOCK_1 && at(offset, UNLOCK_ADDRESS_1)) {
        step_ = Step::ERASE_UNLOCKED_1;
        return;
      }
      break;
    case Step::ERASE_UNLOCKED_1:
      if (value == CYCLE_UNLOCK_2 && at(offset, UNLOCK_ADDRESS_2)) {
        step_ = Step::ERASE_UNLOCKED_2;
        return;
      }
      break;
    case Step::ERASE_UNLOCKED_2:
      // The address of this cycle names the sector, so it is not compared with an unlock address:
      // 0x7ABC in bank 0 erases 0x7000-0x7FFF.
      if (value == CMD_SECTOR_ERASE) {
        step_ = Step::IDLE;
        uint32_t sector = a & ~(SECTOR_BYTES - 1);
        std::fill(bytes_.begin() + sector, bytes_.begin() + sector + SECTOR_BYTES, 0xFF);
        start_busy(sector, SECTOR_BYTES, info_.sector_erase_us, true, 0xFF);
        return;
      }
      if (value == CMD_CHIP_ERASE && at(offset, UNLOCK_ADDRESS_1)) {
        step_ = Step::IDLE;
        // Clears both banks of a 128 KB chip, whichever one is selected.
        std::fill(bytes_.begin(), bytes_.end(), 0xFF);
        start_busy(0, info_.bytes, info_.chip_erase_us, true, 0xFF);
        return;
      }
      break;
    default:
      break;
  }
  abandon(offset, value);
}

}  // namespace tethrasim
