#include "cart/chips/jedec_flash_chip.h"

#include <algorithm>

namespace tethrasim {

namespace {
constexpr uint8_t CYCLE_UNLOCK_1 = 0xAA;
constexpr uint8_t CYCLE_UNLOCK_2 = 0x55;
constexpr uint8_t CMD_RESET = 0xF0;
constexpr uint8_t CMD_IDENTIFIER = 0x90;
constexpr uint8_t CMD_PROGRAM = 0xA0;
constexpr uint8_t CMD_BANK = 0xB0;
constexpr uint8_t CMD_ERASE_SETUP = 0x80;
constexpr uint8_t CMD_SECTOR_ERASE = 0x30;
constexpr uint8_t CMD_CHIP_ERASE = 0x10;
// A pause longer than this between the units of a page ends the load. It is
// the chip's own timer, not a busy period, so the time scale does not apply.
constexpr uint64_t PAGE_LOAD_PAUSE_US = 150;
}  // namespace

JedecFlashChip::JedecFlashChip(const FlashDeviceInfo& info, WordStore store, VirtualClock& clock, LogSink log)
    : info_(info),
      store_(store),
      sectors_(info),
      timer_(clock),
      log_(info.name, std::move(log)),
      bank_units_(info.bank_bytes / info.bus_bytes),
      erased_(info.bus_bytes == 1 ? 0xFF : 0xFFFF),
      page_(info.page_words) {}

// A page load cut off by the power loss is lost; bank 0 shows again.
void JedecFlashChip::power_on() {
  step_ = Step::IDLE;
  identifier_ = false;
  bank_ = 0;
  erasing_ = false;
  failed_ = false;
  timer_.stop();
  page_loaded_ = 0;
}

std::string JedecFlashChip::where(uint32_t unit) const {
  return info_.bus_bytes == 2 ? "word " + chip_hex(unit, 6) : chip_hex(unit, 4);
}

// While working the chip answers status: bit 7 the complement of the data
// being programmed (0 while erasing), bit 6 toggling on every read, bit 5 once
// a failed program has run past its time, bit 3 while erasing; each where the
// chip has it.
uint16_t JedecFlashChip::status() {
  toggle_ ^= JEDEC_STATUS_TOGGLE;
  uint16_t s = toggle_;
  if (erasing_) {
    s |= JEDEC_STATUS_ERASE_TIMER;
  } else {
    s |= (~polled_) & JEDEC_STATUS_DATA_POLL;
  }
  const bool past_maximum = timeout_cycles_ != 0 && timer_.elapsed() >= timeout_cycles_;
  if ((failed_ && timer_.elapsed() >= timer_.length()) || past_maximum) s |= JEDEC_STATUS_TIMED_OUT;
  return s & info_.jedec.status_bits;
}

uint16_t JedecFlashChip::identifier(uint32_t unit, uint32_t cell) const {
  switch (unit % info_.jedec.identifier_span) {
    case 0:
      return info_.manufacturer;
    case 1:
      return info_.device;
    default:
      return info_.jedec.identifier_rest_array ? store_.get(cell) : 0;  // word 2 of a sector: not protected
  }
}

uint16_t JedecFlashChip::read(uint32_t unit) {
  check_page_pause();
  uint32_t cell = array_unit(unit);
  if (cell >= store_.words) return erased_;
  // Every address answers status while the chip works.
  if (busy()) {
    const uint16_t busy_status = status();
    timer_.waited_for();
    return busy_status;
  }
  if (identifier_) return identifier(unit, cell);
  return store_.get(cell);
}

void JedecFlashChip::abandon(uint32_t unit, uint16_t value) {
  log_.note("write " + chip_hex(value, 2 * info_.bus_bytes) + " at " + where(unit) +
            " breaks the command sequence: back to reading array");
  step_ = Step::IDLE;
  identifier_ = false;
}

void JedecFlashChip::write(uint32_t unit, uint16_t value) {
  check_page_pause();
  uint32_t cell = array_unit(unit);
  if (cell >= store_.words) return;
  if (step_ == Step::PAGE_LOAD) {
    load_page(cell, value);
    return;
  }
  uint8_t code = static_cast<uint8_t>(value);
  if (busy()) {
    // Only a reset ends a program that ran out of time; a chip that is simply
    // working ignores everything.
    if (failed_ && code == CMD_RESET && !timer_.clock().chips_never_ready()) {
      failed_ = false;
      timer_.stop();
      step_ = Step::IDLE;
      identifier_ = false;
    } else {
      log_.note("write " + chip_hex(value, 2 * info_.bus_bytes) + " at " + where(unit) + " while busy: ignored");
    }
    return;
  }
  switch (step_) {
    case Step::PROGRAM:
      step_ = Step::IDLE;
      program(cell, value);
      return;
    case Step::BANK_SELECT:
      step_ = Step::IDLE;
      if (unit == 0) {
        bank_ = value & (info_.chip_bytes / info_.bank_bytes - 1);
      } else {
        abandon(unit, value);
      }
      return;
    default:
      break;
  }
  if (code == CMD_RESET) {
    step_ = Step::IDLE;
    identifier_ = false;
    return;
  }
  command(unit, cell, value);
}

// The unlock cycles and the commands after them. Command decoding uses the low
// byte of the written value.
void JedecFlashChip::command(uint32_t unit, uint32_t cell, uint16_t value) {
  const JedecWiring& wiring = info_.jedec;
  uint8_t code = static_cast<uint8_t>(value);
  switch (step_) {
    case Step::IDLE:
      if (code == CYCLE_UNLOCK_1 && at(unit, wiring.unlock_1)) {
        step_ = Step::UNLOCKED_1;
      } else {
        log_.note("write " + chip_hex(value, 2 * info_.bus_bytes) + " at " + where(unit) + " is no command: ignored");
      }
      return;
    case Step::UNLOCKED_1:
      if (code == CYCLE_UNLOCK_2 && at(unit, wiring.unlock_2)) {
        step_ = Step::UNLOCKED_2;
        return;
      }
      break;
    case Step::UNLOCKED_2:
      if (!at(unit, wiring.unlock_1)) break;
      if (code == CMD_IDENTIFIER) {
        identifier_ = true;
        step_ = Step::IDLE;
        return;
      }
      if (code == CMD_PROGRAM) {
        step_ = info_.page_words ? Step::PAGE_LOAD : Step::PROGRAM;
        page_loaded_ = 0;
        std::fill(page_.begin(), page_.end(), erased_);
        return;
      }
      if (code == CMD_ERASE_SETUP && info_.page_words == 0) {
        step_ = Step::ERASE_SETUP;
        return;
      }
      if (code == CMD_BANK && bank_units_ != 0) {
        step_ = Step::BANK_SELECT;
        return;
      }
      break;
    case Step::ERASE_SETUP:
      if (code == CYCLE_UNLOCK_1 && at(unit, wiring.unlock_1)) {
        step_ = Step::ERASE_UNLOCKED_1;
        return;
      }
      break;
    case Step::ERASE_UNLOCKED_1:
      if (code == CYCLE_UNLOCK_2 && at(unit, wiring.unlock_2)) {
        step_ = Step::ERASE_UNLOCKED_2;
        return;
      }
      break;
    case Step::ERASE_UNLOCKED_2:
      if (code == CMD_SECTOR_ERASE) {
        step_ = Step::IDLE;
        uint32_t sector = sectors_.index_of(cell);
        erase(sectors_.start(sector), sectors_.words(sector), info_.block_erase_us);
        return;
      }
      if (code == CMD_CHIP_ERASE && at(unit, wiring.unlock_1)) {
        step_ = Step::IDLE;
        erase(0, store_.words, info_.chip_erase_us);
        return;
      }
      break;
    default:
      break;
  }
  abandon(unit, value);
}

// The chip leaves identifier mode for the operation and reads its array after it.
void JedecFlashChip::start_busy(uint32_t us, uint32_t max_us, bool erasing, uint16_t polled) {
  identifier_ = false;
  erasing_ = erasing;
  polled_ = polled;
  timeout_cycles_ = max_us == 0 ? 0 : timer_.clock().scaled(microseconds_to_cycles(max_us));
  timer_.start_us(us);
}

void JedecFlashChip::program(uint32_t cell, uint16_t value) {
  uint16_t old = store_.get(cell);
  store_.set(cell, programmed(cell, old, value));
  start_busy(info_.word_program_us, info_.word_program_max_us, false, value);
  if ((old & value) != value && info_.jedec.failed_program_times_out) {
    // A 1 over a 0 cannot be programmed: the chip keeps trying until its
    // time runs out, then flags it and waits for a reset. A chip without the
    // time-out bit just ends, the 0 kept.
    failed_ = true;
    log_.note("program " + chip_hex(value, 2 * info_.bus_bytes) + " over " + chip_hex(old, 2 * info_.bus_bytes) +
              " at " + where(cell) + ": a 0 cannot become 1; times out");
  }
}

void JedecFlashChip::erase(uint32_t first, uint32_t units, uint32_t us) {
  for (uint32_t w = first; w < first + units && w < store_.words; ++w) store_.set(w, erased_);
  start_busy(us, info_.erase_max_us, true, erased_);
}

void JedecFlashChip::load_page(uint32_t cell, uint16_t value) {
  const uint32_t page = info_.page_words;
  if (page_loaded_ == 0) page_first_ = cell & ~(page - 1);
  if ((cell & ~(page - 1)) != page_first_)
    log_.note("page unit at " + chip_hex(cell, 5) + " outside the page at " + chip_hex(page_first_, 5));
  page_[cell & (page - 1)] = value;
  ++page_loaded_;
  last_load_cycle_ = timer_.clock().now();
  if (page_loaded_ == page) finish_page();
}

void JedecFlashChip::check_page_pause() {
  if (step_ != Step::PAGE_LOAD || page_loaded_ == 0) return;
  if (timer_.clock().now() - last_load_cycle_ > microseconds_to_cycles(PAGE_LOAD_PAUSE_US)) finish_page();
}

// The page is erased and written as a whole: units that were not loaded end erased.
void JedecFlashChip::finish_page() {
  step_ = Step::IDLE;
  if (page_loaded_ < info_.page_words)
    log_.note("page at " + chip_hex(page_first_, 5) + " loaded with " + std::to_string(page_loaded_) +
              " units only; the rest of it ends erased");
  for (uint32_t k = 0; k < info_.page_words; ++k)
    store_.set(page_first_ + k, programmed(page_first_ + k, erased_, page_[k]));
  start_busy(info_.buffer_program_us, info_.buffer_program_max_us, false, page_.back());
  page_loaded_ = 0;
}

}  // namespace tethrasim
