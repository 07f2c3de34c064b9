// The flash save chips of the save window: byte-wide, JEDEC-style unlock
// cycles at 0x5555 / 0x2AAA, identifier mode, 4 KB sector erase, chip erase,
// byte programming, the 128-byte page chip, and the bank switch of the 128 KB
// parts. Described by one table; the behaviour is written once.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "cart/cart_device.h"
#include "cart/chips/busy_timer.h"
#include "cart/chips/chip_log.h"

namespace tethrasim {

struct FlashSaveInfo {
  const char* name;
  uint8_t manufacturer;
  uint8_t device;
  uint32_t bytes;       // 64 KB, or 128 KB in two banks
  uint32_t page_bytes;  // 0: byte programming and sector erase; else page writes, no erase
  uint32_t program_us;  // one byte, or one page
  uint32_t sector_erase_us;
  uint32_t chip_erase_us;
};

std::span<const FlashSaveInfo> flash_save_chips();
const FlashSaveInfo* find_flash_save_chip(uint8_t manufacturer, uint8_t device);

inline constexpr uint8_t FLASH_SAVE_STATUS_DATA_POLL = 0x80;
inline constexpr uint8_t FLASH_SAVE_STATUS_TOGGLE = 0x40;

class FlashSaveChip : public SaveWindowDevice {
 public:
  FlashSaveChip(const FlashSaveInfo& info, VirtualClock& clock, LogSink log);
  uint8_t read8(uint32_t offset) override;
  void write8(uint32_t offset, uint8_t value) override;
  void power_on() override;
  uint8_t* contents() override { return bytes_.data(); }
  uint32_t size() const override { return static_cast<uint32_t>(bytes_.size()); }

  const FlashSaveInfo& info() const { return info_; }
  uint32_t bank() const { return bank_; }
  bool busy() { return timer_.busy(); }

 private:
  enum class Step : uint8_t {
    IDLE,
    UNLOCKED_1,
    UNLOCKED_2,
    ERASE_SETUP,
    ERASE_UNLOCKED_1,
    ERASE_UNLOCKED_2,
    PROGRAM,
    PAGE_LOAD,
    BANK_SELECT,
  };

  uint32_t chip_address(uint32_t offset) const { return bank_ * 0x10000 + (offset & 0xFFFF); }
  void abandon(uint32_t offset, uint8_t value);
  void check_page_pause();
  void finish_page();
  void start_busy(uint32_t first, uint32_t length, uint32_t us, bool erasing, uint8_t polled);

  const FlashSaveInfo& info_;
  std::vector<uint8_t> bytes_;
  BusyTimer timer_;
  ChipLog log_;
  Step step_ = Step::IDLE;
  bool identifier_ = false;
  uint32_t bank_ = 0;
  // The operation in progress: reads inside [busy_first_, +busy_length_) answer status.
  uint32_t busy_first_ = 0;
  uint32_t busy_length_ = 0;
  bool erasing_ = false;
  uint8_t polled_ = 0;
  uint8_t toggle_ = 0;
  // The page being loaded.
  uint32_t page_first_ = 0;
  uint32_t page_loaded_ = 0;
  uint64_t last_load_cycle_ = 0;
  std::vector<uint8_t> page_;
};

}  // namespace tethrasim
