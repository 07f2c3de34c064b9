// The Intel-style command set, for every chip of the table that takes it: the
// buffered parts, the boot-block parts, the page-program part and the large
// flash save. What differs between them (buffer, page, lock bits, layout,
// times) comes from the device table.
//
// Not modelled: program and erase suspend (0xB0) and resume, the CFI query
// (0x98), the protection registers (0xC0), lock-down as a state of its own
// (0x2F sets the lock bit like 0x01, and 0x60/0xD0 clears it), the WP# and
// programming-voltage pins (status bit 3 never sets), and multi-block erase.
#pragma once

#include <cstdint>
#include <vector>

#include "cart/chips/busy_timer.h"
#include "cart/chips/chip_log.h"
#include "cart/chips/flash_chip.h"

namespace tethrasim {

inline constexpr uint8_t INTEL_STATUS_READY = 0x80;
inline constexpr uint8_t INTEL_STATUS_ERASE_ERROR = 0x20;
inline constexpr uint8_t INTEL_STATUS_PROGRAM_ERROR = 0x10;
inline constexpr uint8_t INTEL_STATUS_LOCKED = 0x02;

class IntelFlashChip : public FlashChip {
 public:
  IntelFlashChip(const FlashDeviceInfo& info, WordStore store, VirtualClock& clock, LogSink log);
  uint16_t read(uint32_t word) override;
  void write(uint32_t word, uint16_t value) override;
  const FlashDeviceInfo& info() const override { return info_; }
  bool busy() override { return timer_.busy(); }
  bool block_locked(uint32_t word) const override { return locked_[blocks_.index_of(word)] != 0; }
  bool lock_block(uint32_t word) override;
  bool reads_array() override { return mode_ == Mode::ARRAY && !timer_.busy(); }
  void power_on() override;

 private:
  enum class Mode : uint8_t {
    ARRAY,
    IDENTIFIER,
    STATUS,
    PROGRAM_SETUP,
    ERASE_SETUP,
    LOCK_SETUP,
    BUFFER_COUNT,
    BUFFER_DATA,
    BUFFER_CONFIRM,
    PAGE_LOAD,
  };

  uint16_t status();
  uint16_t identifier(uint32_t word) const;
  void command(uint32_t word, uint16_t value);
  void lock_command(uint32_t word, uint8_t code);
  void program_word(uint32_t word, uint16_t value);
  void erase_block(uint32_t word);
  void confirm_buffer(uint8_t code);
  void finish_page();
  void sequence_error(const std::string& why);
  void program_loaded(uint32_t us);

  const FlashDeviceInfo& info_;
  WordStore store_;
  BlockMap blocks_;
  BusyTimer timer_;
  ChipLog log_;
  Mode mode_ = Mode::ARRAY;
  uint8_t status_ = 0;  // error bits; bit 7 comes from the busy timer
  std::vector<uint8_t> locked_;
  uint32_t buffer_expected_ = 0;
  bool buffer_outside_line_ = false;
  std::vector<std::pair<uint32_t, uint16_t>> loaded_;
};

}  // namespace tethrasim
