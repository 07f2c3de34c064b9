#include "cart/chips/jedec_flash_chip.h"

namespace tethrasim {

namespace {
constexpr uint32_t UNLOCK_ADDRESS_MASK = 0x7FF;  // the chips decode A0-A10 of the unlock cycles
constexpr uint32_t UNLOCK_WORD_1 = 0x555;
constexpr uint32_t UNLOCK_WORD_2 = 0x2AA;
constexpr uint8_t CYCLE_UNLOCK_1 = 0xAA;
constexpr uint8_t CYCLE_UNLOCK_2 = 0x55;
constexpr uint8_t CMD_RESET = 0xF0;
constexpr uint8_t CMD_AUTOSELECT = 0x90;
constexpr uint8_t CMD_PROGRAM = 0xA0;
constexpr uint8_t CMD_ERASE_SETUP = 0x80;
constexpr uint8_t CMD_SECTOR_ERASE = 0x30;
constexpr uint8_t CMD_CHIP_ERASE = 0x10;

bool at(uint32_t word, uint32_t unlock_word) { return (word & UNLOCK_ADDRESS_MASK) == unlock_word; }
}  // namespace

JedecFlashChip::JedecFlashChip(const FlashDeviceInfo& info, WordStore store, VirtualClock& clock, LogSink log)
    : info_(info), store_(store), sectors_(info), timer_(clock), log_(info.name, std::move(log)) {}

void JedecFlashChip::power_on() {
  step_ = Step::IDLE;
  autoselect_ = false;
  erasing_ = false;
  failed_ = false;
  timer_.stop();
}

// While working the chip answers status at every address: bit 7 the
// complement of the data being programmed (0 while erasing), bit 6 toggling
// on every read, bit 5 once the operation has run past its time.
uint16_t JedecFlashChip::status() {
  toggle_ ^= JEDEC_STATUS_TOGGLE;
  uint16_t s = toggle_;
  if (erasing_) {
    s |= JEDEC_STATUS_ERASE_TIMER;
  } else {
    s |= (~polled_data_) & JEDEC_STATUS_DATA_POLL;
  }
  if (failed_ && timer_.elapsed() >= timer_.length()) s |= JEDEC_STATUS_TIMED_OUT;
  return s;
}

uint16_t JedecFlashChip::read(uint32_t word) {
  if (word >= store_.words) return 0xFFFF;
  if (busy()) return status();
  erasing_ = false;
  if (autoselect_) {
    switch (word & 0xFF) {
      case 0:
        return info_.manufacturer;
      case 1:
        return info_.device;
      default:
        return 0;  // word 2 of a sector: not protected
    }
  }
  return store_.get(word);
}

void JedecFlashChip::abandon(uint32_t word, uint16_t value) {
  log_.note("write " + chip_hex(value, 4) + " at word " + chip_hex(word, 6) +
            " breaks the command sequence: back to reading array");
  step_ = Step::IDLE;
  autoselect_ = false;
}

void JedecFlashChip::write(uint32_t word, uint16_t value) {
  if (word >= store_.words) return;
  uint8_t code = static_cast<uint8_t>(value);
  if (busy()) {
    // Only a reset ends a program that ran out of time; a chip that is simply
    // working ignores everything.
    if (failed_ && code == CMD_RESET && !timer_.clock().chips_never_ready()) {
      failed_ = false;
      timer_.stop();
      step_ = Step::IDLE;
      autoselect_ = false;
    } else {
      log_.note("write " + chip_hex(value, 4) + " at word " + chip_hex(word, 6) + " while busy: ignored");
    }
    return;
  }
  erasing_ = false;
  if (step_ == Step::PROGRAM) {
    step_ = Step::IDLE;
    program(word, value);
    return;
  }
  if (code == CMD_RESET) {
    step_ = Step::IDLE;
    autoselect_ = false;
    return;
  }
  switch (step_) {
    case Step::IDLE:
      if (code == CYCLE_UNLOCK_1 && at(word, UNLOCK_WORD_1)) {
        step_ = Step::UNLOCKED_1;
      } else {
        log_.note("write " + chip_hex(value, 4) + " at word " + chip_hex(word, 6) + " is no command: ignored");
      }
      return;
    case Step::UNLOCKED_1:
      if (code == CYCLE_UNLOCK_2 && at(word, UNLOCK_WORD_2)) {
        step_ = Step::UNLOCKED_2;
      } else {
        abandon(word, value);
      }
      return;
    case Step::UNLOCKED_2:
      if (!at(word, UNLOCK_WORD_1)) break;
      if (code == CMD_AUTOSELECT) {
        autoselect_ = true;
        step_ = Step::IDLE;
        return;
      }
      if (code == CMD_PROGRAM) {
        step_ = Step::PROGRAM;
        return;
      }
      if (code == CMD_ERASE_SETUP) {
        step_ = Step::ERASE_SETUP;
        return;
      }
      break;
    case Step::ERASE_SETUP:
      if (code == CYCLE_UNLOCK_1 && at(word, UNLOCK_WORD_1)) {
        step_ = Step::ERASE_UNLOCKED_1;
        return;
      }
      break;
    case Step::ERASE_UNLOCKED_1:
      if (code == CYCLE_UNLOCK_2 && at(word, UNLOCK_WORD_2)) {
        step_ = Step::ERASE_UNLOCKED_2;
        return;
      }
      break;
    case Step::ERASE_UNLOCKED_2:
      if (code == CMD_SECTOR_ERASE) {
        uint32_t sector = sectors_.index_of(word);
        step_ = Step::IDLE;
        autoselect_ = false;
        erase_range(sectors_.start(sector), sectors_.words(sector));
        return;
      }
      if (code == CMD_CHIP_ERASE && at(word, UNLOCK_WORD_1)) {
        step_ = Step::IDLE;
        autoselect_ = false;
        erase_range(0, store_.words);
        return;
      }
      break;
    case Step::PROGRAM:
      break;
  }
  abandon(word, value);
}

void JedecFlashChip::program(uint32_t word, uint16_t value) {
  autoselect_ = false;
  uint16_t old = store_.get(word);
  store_.set(word, old & value);
  polled_data_ = value;
  timer_.start_us(info_.word_program_us);
  if ((old & value) != value) {
    // A 1 over a 0 cannot be programmed: the chip keeps trying until its
    // time runs out, then flags it and waits for a reset.
    failed_ = true;
    log_.note("program " + chip_hex(value, 4) + " over " + chip_hex(old, 4) + " at word " + chip_hex(word, 6) +
              ": a 0 cannot become 1; times out");
  }
}

void JedecFlashChip::erase_range(uint32_t first, uint32_t words) {
  for (uint32_t w = first; w < first + words && w < store_.words; ++w) store_.set(w, 0xFFFF);
  erasing_ = true;
  timer_.start_us(info_.block_erase_us);
}

}  // namespace tethrasim
