// SRAM larger than the save window, seen 64 KB at a time through the
// mapper's save bank. Bank numbers wrap at the part's bank count (a 256 KB
// part has no bank-number bit 2 or 3 wired).
#pragma once

#include <cstdint>
#include <vector>

#include "cart/cart_device.h"

namespace tethrasim {

inline constexpr uint32_t SAVE_BANK_BYTES = 0x10000;

class BankedSram : public SaveWindowDevice {
 public:
  BankedSram(uint32_t size, const Mapper& mapper);  // 256 KB or 1 MB
  uint8_t read8(uint32_t offset) override { return bytes_[at(offset)]; }
  void write8(uint32_t offset, uint8_t value) override { bytes_[at(offset)] = value; }
  uint8_t* contents() override { return bytes_.data(); }
  uint32_t size() const override { return static_cast<uint32_t>(bytes_.size()); }

 private:
  uint32_t at(uint32_t offset) const {
    return (mapper_.save_bank() & bank_mask_) * SAVE_BANK_BYTES + (offset & (SAVE_BANK_BYTES - 1));
  }
  std::vector<uint8_t> bytes_;
  const Mapper& mapper_;
  uint32_t bank_mask_;
};

}  // namespace tethrasim
