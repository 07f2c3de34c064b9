#include "cart/mask_rom.h"

#include "sim_base.h"

namespace tethrasim {

MaskRom::MaskRom(uint32_t size, LogSink log) : bytes_(size, 0xFF), log_(std::move(log)) {}

uint16_t MaskRom::read16(uint32_t offset) { return static_cast<uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8)); }

void MaskRom::write16(uint32_t offset, uint16_t value) {
  // Logged once: a programming run against a mask ROM makes millions of them.
  if (ignored_writes_++ == 0 && log_)
    log_("mask ROM: write 0x" + hex32(value).substr(4) + " at offset 0x" + hex32(offset) +
         " ignored (further writes ignored silently)");
}

}  // namespace tethrasim
