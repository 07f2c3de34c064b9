// A flash save chip in the save window: one byte-wide chip of the JEDEC-style
// family (jedec_flash_chip), seeing the window's 16 address lines; the 128 KB
// chips add their bank. The contents are the chip's whole array.
#pragma once

#include <cstdint>
#include <vector>

#include "cart/cart_device.h"
#include "cart/chips/jedec_flash_chip.h"
#include "sim_base.h"

namespace tethrasim {

class FlashSaveDevice : public SaveWindowDevice {
 public:
  FlashSaveDevice(const FlashDeviceInfo& chip, VirtualClock& clock, LogSink log);
  uint8_t read8(uint32_t offset) override { return static_cast<uint8_t>(chip_.read(offset & 0xFFFF)); }
  void write8(uint32_t offset, uint8_t value) override { chip_.write(offset & 0xFFFF, value); }
  void power_on() override { chip_.power_on(); }
  uint8_t* contents() override { return bytes_.data(); }
  uint32_t size() const override { return static_cast<uint32_t>(bytes_.size()); }

  JedecFlashChip& chip() { return chip_; }

 private:
  std::vector<uint8_t> bytes_;
  JedecFlashChip chip_;
};

}  // namespace tethrasim
