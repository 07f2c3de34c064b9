#include "cart/chips/cart_mapper.h"

namespace tethrasim {

namespace {

struct UnlockRun {
  uint32_t offset;  // in the 32 MB window
  uint16_t value;
};

// The eleven runs; the hardware's repeat counts are not known, so each run may
// be repeated any number of times, at least once.
constexpr UnlockRun UNLOCK_RUNS[11] = {
    {0x130ECA8, 0x5354}, {0x002468A, 0x1234}, {0x000ECA8, 0x5354}, {0x002468A, 0x5354},
    {0x002468A, 0x5678}, {0x130ECA8, 0x5354}, {0x002468A, 0x5354}, {0x0ECA800, 0x5678},
    {0x00268A0, 0x1234}, {0x002468A, 0xABCD}, {0x130ECA8, 0x5354},
};

constexpr uint32_t REG_SETUP = 0x1E2468A;
constexpr uint32_t REG_ROM_BANK = 0x16B592E;
constexpr uint32_t REG_SAVE_BANK = 0x142468A;

}  // namespace

CartMapper::CartMapper(LogSink log) : log_("mapper", std::move(log)) {}

void CartMapper::power_on() {
  run_ = IDLE;
  rom_bank_ = 0;
  setup_ = 0;
  save_bank_ = 0;
}

bool CartMapper::matches(int run, uint32_t offset, uint16_t value) const {
  return UNLOCK_RUNS[run].offset == offset && UNLOCK_RUNS[run].value == value;
}

bool CartMapper::take_write(uint32_t window_offset, uint16_t value) {
  uint32_t prev_offset = last_offset_;
  uint16_t prev_value = last_value_;
  last_offset_ = window_offset;
  last_value_ = value;

  if (run_ == LAST_RUN) {
    bool taken = true;
    if (window_offset == REG_SETUP) {
      setup_ = value;
      if (value != 0x9413) log_.note("set-up register written with " + chip_hex(value, 4));
    } else if (window_offset == REG_ROM_BANK) {
      rom_bank_ = value;
    } else if (window_offset == REG_SAVE_BANK) {
      save_bank_ = (value & 7u) | ((value >> 8) & 8u);
    } else {
      taken = false;
    }
    if (taken) {
      ++taken_;
      run_ = IDLE;
      return true;
    }
  }
  if (run_ != IDLE && matches(run_, window_offset, value)) return false;
  if (run_ != IDLE && run_ < LAST_RUN && matches(run_ + 1, window_offset, value)) {
    ++run_;
    return false;
  }
  if (run_ == LAST_RUN) {
    log_.note("write " + chip_hex(value, 4) + " at window offset " + chip_hex(window_offset, 7) +
              " after the unlock sequence is no register: passed to the chips");
  } else if (run_ != IDLE) {
    log_.note("unlock sequence refused at run " + std::to_string(run_ + 2) + ": write " + chip_hex(value, 4) +
              " at window offset " + chip_hex(window_offset, 7));
  }
  // A new sequence may begin here, or may have begun with the previous write
  // when that one looked like a repeat of the last run.
  if (matches(0, window_offset, value)) {
    run_ = 0;
  } else if (matches(1, window_offset, value) && matches(0, prev_offset, prev_value)) {
    run_ = 1;
  } else {
    run_ = IDLE;
  }
  return false;
}

}  // namespace tethrasim
