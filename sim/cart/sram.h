// Battery-backed SRAM in the save window: plain bytes, read and written at once.
// A part smaller than the 64 KB window repeats through it. Not modelled: a
// flat battery (the contents are always kept).
#pragma once

#include <cstdint>
#include <vector>

#include "cart/cart_device.h"

namespace tethrasim {

class Sram : public SaveWindowDevice {
 public:
  explicit Sram(uint32_t size);  // a power of two up to 64 KB
  uint8_t read8(uint32_t offset) override { return bytes_[offset & mask_]; }
  void write8(uint32_t offset, uint8_t value) override { bytes_[offset & mask_] = value; }
  uint8_t* contents() override { return bytes_.data(); }
  uint32_t size() const override { return static_cast<uint32_t>(bytes_.size()); }

 private:
  std::vector<uint8_t> bytes_;
  uint32_t mask_;
};

}  // namespace tethrasim
