#include "cart/mask_rom.h"

#include "cart/cartridge.h"
#include "sim_base.h"

namespace tethrasim {

MaskRom::MaskRom(uint32_t file_size, LogSink log)
    : size_((file_size + 1) & ~1u),
      bytes_((size_ + MASK_ROM_IMAGE_GRAIN - 1) / MASK_ROM_IMAGE_GRAIN * MASK_ROM_IMAGE_GRAIN, 0xFF),
      log_(std::move(log)) {
  // The ROM sits at cartridge offset 0, so offset and bus address agree in
  // the low 17 bits that the pattern is made of.
  for (uint32_t offset = size_; offset < bytes_.size(); offset += 2) {
    const uint16_t open_bus = open_bus_halfword(CART_ROM_BASE + offset);
    bytes_[offset] = static_cast<uint8_t>(open_bus);
    bytes_[offset + 1] = static_cast<uint8_t>(open_bus >> 8);
  }
}

uint16_t MaskRom::read16(uint32_t offset) { return static_cast<uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8)); }

void MaskRom::write16(uint32_t offset, uint16_t value) {
  // Logged once: a programming run against a mask ROM makes millions of them.
  if (ignored_writes_++ == 0 && log_)
    log_("mask ROM: write 0x" + hex32(value).substr(4) + " at offset 0x" + hex32(offset) +
         " ignored (further writes ignored silently)");
}

}  // namespace tethrasim
