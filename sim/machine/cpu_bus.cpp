// The bus as the CPU's loads and stores see it, for the machine's own
// accesses on the program's behalf (the firmware's copies): memory, the I/O
// registers and the cartridge. Nothing answers elsewhere: a read gives 0 and
// a write is dropped, each logged. Each access costs the clock its region's
// cycles as a first access (the cartridge bus charges its own).
#include <algorithm>
#include <cstring>

#include "machine/machine.h"

namespace tethrasim {

uint32_t Machine::bus_read(uint32_t address, unsigned size) {
  if (address >= CART_ROM_BASE && address < CART_BUS_END) return cart_.read(address, size);
  cart_.clock().advance(cycles_->access_cycles(address, size, 1, false));
  if (address >= IO_BASE && address < IO_BASE + IO_SIZE) return io_read(address - IO_BASE, size);
  if (const uint8_t* p = plain_memory(address, size)) {
    uint32_t value = 0;
    std::memcpy(&value, p, size);
    return value;
  }
  if (decoded_region(address)) return video_read(address, size);
  log("read from unmapped memory at 0x" + hex32(address) + " on the program's behalf: 0");
  return 0;
}

void Machine::bus_write(uint32_t address, unsigned size, uint32_t value) {
  if (address >= CART_ROM_BASE && address < CART_BUS_END) {
    cart_.write(address, size, value);
    if (address < CART_SAVE_BASE) rom_->note_write();
    return;
  }
  cart_.clock().advance(cycles_->access_cycles(address, size, 1, false));
  if (address >= IO_BASE && address < IO_BASE + IO_SIZE) {
    io_write(address - IO_BASE, size, value);
    return;
  }
  if (address >= FIRMWARE_SIZE) {
    if (uint8_t* p = plain_memory(address, size)) {
      std::memcpy(p, &value, size);
      written_begin_ = std::min(written_begin_, address);
      written_end_ = std::max(written_end_, address + size);
      return;
    }
    if (address >= 0x05000000 && decoded_region(address)) return video_write(address, size, value);
    if (decoded_region(address)) return mirror_write(address, size, value);
  }
  log("write to unmapped memory at 0x" + hex32(address) + " on the program's behalf: dropped");
}

void Machine::drop_stale_code() {
  // Translated code in what was overwrite behind the CPU's back is stale now.
  if (written_begin_ < written_end_) {
    invalidate_code(written_begin_, written_end_);
    // The 32 KB RAM shows at two addresses: drop what was translated at the
    // same bytes through the other one too (and only there: the monitor's
    // code shares this RAM with the buffers that DMA fills).
    for (const uint32_t base : {IWRAM_BASE, IWRAM_TOP_MIRROR}) {
      const uint32_t begin = std::max(written_begin_, base);
      const uint32_t end = std::min(written_end_, base + IWRAM_SIZE);
      if (begin >= end) continue;
      const uint32_t other = base == IWRAM_BASE ? IWRAM_TOP_MIRROR : IWRAM_BASE;
      invalidate_code(begin - base + other, end - base + other);
    }
  }
  written_begin_ = UINT32_MAX;
  written_end_ = 0;
}

}  // namespace tethrasim
