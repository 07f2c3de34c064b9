// The I/O registers at 0x04000000: the ones the machine models, and plain
// storage (logged once per register) for the rest.
#include <unicorn/unicorn.h>

#include "machine/machine.h"
#include "sim_base.h"

namespace tethrasim {

namespace {
constexpr uint32_t IO_DISPLAY_LAST = 0x05E;  // display registers: kept for the screenshot
constexpr uint32_t IO_WAITCNT = 0x204;
constexpr uint32_t IO_POSTFLG_HALTCNT = 0x300;

bool kept_register(uint32_t offset) {
  return offset <= IO_DISPLAY_LAST || offset == IO_IE || offset == IO_IF || offset == IO_WAITCNT || offset == IO_IME ||
         offset == IO_POSTFLG_HALTCNT;
}
}  // namespace

uint16_t Machine::io_register(uint32_t offset) const {
  offset &= ~1u;
  if (offset >= IO_SIZE) return 0;
  if (Dma::owns(offset)) return dma_.read16(offset);
  if (serial_.owns(offset)) return serial_.peek16(offset);
  if (Timers::owns(offset)) return timers_.read16(offset);
  const uint64_t now = cart_.clock().now();
  switch (offset) {
    case IO_DISPSTAT:
      return display_.dispstat(now);
    case IO_VCOUNT:
      return display_.vcount(now);
    case IO_KEYINPUT:
      return keypad_.keyinput();
    case IO_KEYCNT:
      return keypad_.keycnt();
    default:
      return io_[offset / 2];
  }
}

uint16_t Machine::io_read16(uint32_t offset) {
  if (serial_.owns(offset)) return serial_.read16(offset);
  // A counter read at `now` must count the overflows up to it.
  if (Timers::owns(offset)) sync_events();
  return io_register(offset);
}

uint32_t Machine::io_read(uint32_t offset, unsigned size) {
  if (size == 4) return io_read16(offset) | (uint32_t{io_read16(offset + 2)} << 16);
  uint16_t half = io_read16(offset & ~1u);
  return size == 2 ? half : (offset & 1) ? half >> 8 : half & 0xFF;
}

void Machine::io_write(uint32_t offset, unsigned size, uint32_t value) {
  if (size == 4) {
    // Low half first: a count and control written as one word start the
    // transfer with the new count.
    io_write16(offset, static_cast<uint16_t>(value));
    io_write16(offset + 2, static_cast<uint16_t>(value >> 16));
  } else if (size == 2) {
    io_write16(offset, static_cast<uint16_t>(value));
  } else if (offset == IO_POSTFLG_HALTCNT + 1) {
    begin_halt(value & 0x80, value & 0x80 ? "stop (HALTCNT)" : "halt (HALTCNT)");
  } else {
    uint16_t half = io_register(offset & ~1u);
    half = (offset & 1) ? static_cast<uint16_t>((half & 0x00FF) | ((value & 0xFF) << 8))
                        : static_cast<uint16_t>((half & 0xFF00) | (value & 0xFF));
    io_write16(offset & ~1u, half);
  }
}

void Machine::io_write16(uint32_t offset, uint16_t value) {
  if (offset >= IO_SIZE) return;
  if (Dma::owns(offset)) {
    dma_.write16(offset, value);
  } else if (serial_.owns(offset)) {
    serial_.write16(offset, value);
  } else if (Timers::owns(offset) || offset == IO_DISPSTAT) {
    // The events up to now happen under the old settings.
    sync_events();
    if (offset == IO_DISPSTAT)
      display_.write_dispstat(value);
    else
      timers_.write16(offset, value, cart_.clock().now());
    sync_events();
  } else if (offset == IO_VCOUNT || offset == IO_KEYINPUT) {
    // read-only
  } else if (offset == IO_KEYCNT) {
    if (uint16_t request = keypad_.write_keycnt(value)) request_interrupt(request);
  } else if (offset == IO_IF) {
    io_[offset / 2] &= static_cast<uint16_t>(~value);  // writing 1 acknowledges
    update_irq_line();
  } else if (offset == IO_IE || offset == IO_IME) {
    io_[offset / 2] = value;
    update_irq_line();
  } else {
    if (offset == IO_WAITCNT) cart_.set_wait_control(value);
    if (!kept_register(offset) && logged_io_.insert(offset).second)
      log("I/O register 0x" + hex32(IO_BASE + offset) + " written (0x" + hex32(value).substr(4) +
          "): not modelled, kept as storage");
    io_[offset / 2] = value;
  }
}

// DMA reaches the whole bus, as the CPU would, one unit at a time; a
// transfer from or to where nothing answers stops the target.
namespace {
bool answers(uint32_t address, unsigned size, const Machine& m) {
  return (address >= CART_ROM_BASE && address < CART_BUS_END) || (address >= IO_BASE && address < IO_BASE + IO_SIZE) ||
         m.is_plain_memory(address, size) || (address >= EWRAM_BASE && address < IO_BASE) ||
         (address >= PALETTE_BASE && address < CART_ROM_BASE);
}
}  // namespace

bool Machine::dma_read(uint32_t address, unsigned size, uint32_t& value) {
  if (!answers(address, size, *this)) {
    dma_refused("DMA read from unmapped memory at 0x" + hex32(address));
    return false;
  }
  value = bus_read(address, size);
  return true;
}

bool Machine::dma_write(uint32_t address, unsigned size, uint32_t value) {
  if (address < FIRMWARE_SIZE || !answers(address, size, *this)) {
    dma_refused("DMA write to unmapped memory at 0x" + hex32(address));
    return false;
  }
  bus_write(address, size, value);
  return true;
}

void Machine::dma_done() { drop_stale_code(); }

void Machine::dma_refused(const std::string& why) {
  dma_done();
  stop_target(TargetState::FAULTED, why + " (PC near 0x" + hex32(pc()) + ")");
}

}  // namespace tethrasim
