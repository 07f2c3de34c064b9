// A mask ROM: fixed contents, 16 bits wide; writes change nothing. Not
// modelled: the ROM's own address counter for sequential accesses (each
// access is decoded from its full address).
#pragma once

#include <cstdint>
#include <vector>

#include "cart/cart_device.h"
#include "sim_base.h"

namespace tethrasim {

inline constexpr uint32_t MASK_ROM_MAX_SIZE = 32u << 20;

class MaskRom : public RomSpaceDevice {
 public:
  // `size` must be even; contents start erased until a file fills them.
  MaskRom(uint32_t size, LogSink log);
  uint16_t read16(uint32_t offset) override;
  void write16(uint32_t offset, uint16_t value) override;
  uint8_t* contents() override { return bytes_.data(); }
  uint32_t size() const override { return static_cast<uint32_t>(bytes_.size()); }
  bool reads_array() override { return true; }
  uint64_t ignored_writes() const { return ignored_writes_; }

 private:
  std::vector<uint8_t> bytes_;
  LogSink log_;
  uint64_t ignored_writes_ = 0;
};

}  // namespace tethrasim
