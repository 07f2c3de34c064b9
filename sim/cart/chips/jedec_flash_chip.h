// The JEDEC-style command set, for every chip of the table that takes it: the
// ROM chips in word mode and the byte-wide flash save chips. Unlock cycles
// 0xAA and 0x55 at the two addresses of the chip's wiring, then identifier
// mode (0x90), reset (0xF0), sector and chip erase (0x80, unlock, 0x30 / 0x10),
// program (0xA0 and the data), and the data-polling / toggle-bit status while
// the chip works. A device row adds page loading (0xA0 then a page of data,
// no erase) and bank switching (0xB0, then the bank at unit 0).
//
// Not modelled: erase suspend and resume, the unlock-bypass and CFI query
// commands, sector protection (every sector reads unprotected), the window
// after a 0x30 cycle in which further ones add sectors to the same erase
// (each sector erase starts at once), the ROM chips' byte mode, and the
// ready/busy pin.
#pragma once

#include <cstdint>
#include <vector>

#include "cart/chips/busy_timer.h"
#include "cart/chips/chip_log.h"
#include "cart/chips/flash_chip.h"

namespace tethrasim {

class JedecFlashChip : public FlashChip {
 public:
  JedecFlashChip(const FlashDeviceInfo& info, WordStore store, VirtualClock& clock, LogSink log);
  uint16_t read(uint32_t unit) override;
  void write(uint32_t unit, uint16_t value) override;
  const FlashDeviceInfo& info() const override { return info_; }
  bool busy() override { return failed_ || timer_.busy(); }
  bool block_locked(uint32_t) const override { return false; }
  bool reads_array() override { return step_ == Step::IDLE && !identifier_ && !busy(); }
  void power_on() override;
  uint32_t bank() const { return bank_; }

 private:
  enum class Step : uint8_t {
    IDLE,
    UNLOCKED_1,
    UNLOCKED_2,
    PROGRAM,
    PAGE_LOAD,
    BANK_SELECT,
    ERASE_SETUP,
    ERASE_UNLOCKED_1,
    ERASE_UNLOCKED_2,
  };

  bool at(uint32_t unit, uint32_t address) const { return (unit & info_.jedec.command_mask) == address; }
  uint32_t array_unit(uint32_t unit) const { return bank_ * bank_units_ + unit; }
  uint16_t status();
  uint16_t identifier(uint32_t unit, uint32_t cell) const;
  std::string where(uint32_t unit) const;
  void command(uint32_t unit, uint32_t cell, uint16_t value);
  void abandon(uint32_t unit, uint16_t value);
  void program(uint32_t cell, uint16_t value);
  void erase(uint32_t first, uint32_t units, uint32_t us);
  void start_busy(uint32_t us, uint32_t max_us, bool erasing, uint16_t polled);
  void load_page(uint32_t cell, uint16_t value);
  void check_page_pause();
  void finish_page();

  const FlashDeviceInfo& info_;
  WordStore store_;
  BlockMap sectors_;
  BusyTimer timer_;
  ChipLog log_;
  uint32_t bank_units_;
  uint16_t erased_;  // an erased unit: all ones across the bus width
  Step step_ = Step::IDLE;
  bool identifier_ = false;
  uint32_t bank_ = 0;
  // The operation in progress.
  bool erasing_ = false;
  uint64_t timeout_cycles_ = 0;  // past this the status shows TIMED_OUT; 0: never
  bool failed_ = false;          // a program that could not set a bit: busy until reset
  uint16_t polled_ = 0;
  uint16_t toggle_ = 0;
  // The page being loaded.
  uint32_t page_first_ = 0;
  uint32_t page_loaded_ = 0;
  uint64_t last_load_cycle_ = 0;
  std::vector<uint16_t> page_;
};

}  // namespace tethrasim
