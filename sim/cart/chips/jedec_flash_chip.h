// The JEDEC-style command set in word mode: unlock cycles 0xAA to word 0x555
// and 0x55 to word 0x2AA, autoselect, reset, sector erase, chip erase, word
// program, and the data-polling / toggle-bit status while the chip works.
#pragma once

#include <cstdint>

#include "cart/chips/busy_timer.h"
#include "cart/chips/chip_log.h"
#include "cart/chips/flash_chip.h"

namespace tethrasim {

inline constexpr uint16_t JEDEC_STATUS_DATA_POLL = 0x80;
inline constexpr uint16_t JEDEC_STATUS_TOGGLE = 0x40;
inline constexpr uint16_t JEDEC_STATUS_TIMED_OUT = 0x20;
inline constexpr uint16_t JEDEC_STATUS_ERASE_TIMER = 0x08;

class JedecFlashChip : public FlashChip {
 public:
  JedecFlashChip(const FlashDeviceInfo& info, WordStore store, VirtualClock& clock, LogSink log);
  uint16_t read(uint32_t word) override;
  void write(uint32_t word, uint16_t value) override;
  const FlashDeviceInfo& info() const override { return info_; }
  bool busy() override { return failed_ || timer_.busy(); }
  bool block_locked(uint32_t) const override { return false; }
  void power_on() override;

 private:
  enum class Step : uint8_t { IDLE, UNLOCKED_1, UNLOCKED_2, PROGRAM, ERASE_SETUP, ERASE_UNLOCKED_1, ERASE_UNLOCKED_2 };

  uint16_t status();
  void abandon(uint32_t word, uint16_t value);
  void program(uint32_t word, uint16_t value);
  void erase_range(uint32_t first, uint32_t words);

  const FlashDeviceInfo& info_;
  WordStore store_;
  BlockMap sectors_;
  BusyTimer timer_;
  ChipLog log_;
  Step step_ = Step::IDLE;
  bool autoselect_ = false;
  bool erasing_ = false;
  bool failed_ = false;  // a program that could not set a bit: busy until reset
  uint16_t toggle_ = 0;
  uint16_t polled_data_ = 0;
};

}  // namespace tethrasim
