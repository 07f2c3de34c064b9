// A mask ROM: fixed contents, 16 bits wide; writes change nothing. A file of
// any size up to 32 MB: an odd one ends in a halfword whose high byte is 0xFF
// (the chip is 16 bits wide). Past the ROM's end the bus floats: the open-bus
// pattern, which the cartridge bus gives.
//
// The CPU emulator maps the ROM space as memory only in whole megabytes, so
// the ROM's memory image runs on to the end of its last megabyte with the
// open-bus pattern that the bus reads there; code and data that reach past
// the ROM's end read the same whether they read memory or the bus.
//
// Not modelled: the ROM's own address counter for sequential accesses (each
// access is decoded from its full address).
#pragma once

#include <cstdint>
#include <vector>

#include "cart/cart_device.h"
#include "sim_base.h"

namespace tethrasim {

inline constexpr uint32_t MASK_ROM_MAX_SIZE = 32u << 20;
// The unit in which the CPU emulator maps the ROM space (machine/rom_mapping.h).
inline constexpr uint32_t MASK_ROM_IMAGE_GRAIN = 1u << 20;

class MaskRom : public RomSpaceDevice {
 public:
  // The ROM for a file of `file_size` bytes (1 to MASK_ROM_MAX_SIZE), erased
  // until the file fills it.
  MaskRom(uint32_t file_size, LogSink log);
  uint16_t read16(uint32_t offset) override;
  void write16(uint32_t offset, uint16_t value) override;
  uint8_t* contents() override { return bytes_.data(); }
  uint32_t size() const override { return size_; }
  uint32_t memory_size() const override { return static_cast<uint32_t>(bytes_.size()); }
  bool reads_array() override { return true; }
  uint64_t ignored_writes() const { return ignored_writes_; }

 private:
  uint32_t size_;
  std::vector<uint8_t> bytes_;  // the ROM, then the open-bus pattern to the megabyte's end
  LogSink log_;
  uint64_t ignored_writes_ = 0;
};

}  // namespace tethrasim
