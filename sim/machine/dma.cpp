/*
 * Keeps the channels' registers as written and carries out a whole transfer inside the control
 * write that raises the enable bit. Source, destination and count must therefore be written before
 * control. run() steps local copies, so the registers keep their values and a later enable starts
 * from the same addresses.
 */
#include "machine/dma.h"

namespace tethrasim {

namespace {
constexpr uint16_t DMA_WORDS = 1 << 10;
constexpr uint16_t DMA_IRQ = 1 << 14;
constexpr uint16_t DMA_ENABLE = 1 << 15;
}  // namespace

// units_ is left alone, so the total keeps counting across resets.
void Dma::reset() {
  for (auto& c : ch_) c = Channel{};
}

uint16_t Dma::read16(uint32_t io_offset) const {
  uint32_t rel = io_offset - IO_DMA_FIRST;
  // Each channel takes 12 bytes: offset 0xDE gives rel 46, so channel 3, register 10. Offsets
  // outside owns() would index past ch_.
  int n = static_cast<int>(rel / 12);
  // Addresses and count are write-only; only the control register reads back.
  return rel % 12 == 10 ? ch_[n].control : 0;
}

void Dma::write16(uint32_t io_offset, uint16_t value) {
  uint32_t rel = io_offset - IO_DMA_FIRST;
  int n = static_cast<int>(rel / 12);
  Channel& c = ch_[n];
  switch (rel % 12) {
    case 0:
      c.source = (c.source & 0xFFFF0000u) | value;
      break;
    case 2:
      c.source = (c.source & 0x0000FFFFu) | (uint32_t{value} << 16);
      break;
    case 4:
      c.dest = (c.dest & 0xFFFF0000u) | value;
      break;
    case 6:
      c.dest = (c.dest & 0x0000FFFFu) | (uint32_t{value} << 16);
      break;
    case 8:
      c.count = value;
      break;
    case 10: {
      bool edge = (value & DMA_ENABLE) && !(c.control & DMA_ENABLE);
      // Stored before run(), which takes its mode bits from c.control and clears the enable bit
      // there.
      c.control = value;
      if (edge) run(n);
      break;
    }
  }
}

void Dma::run(int n) {
  Channel& c = ch_[n];
  unsigned timing = (c.control >> 12) & 3;
  if (timing != 0) {
    bus_.dma_refused("DMA " + std::to_string(n) + ": start timing " + std::to_string(timing) +
                     " (not immediate) is not modelled");
    return;
  }
  // The enable edge latches addresses and count into the channel's counters.
  unsigned unit = (c.control & DMA_WORDS) ? 4 : 2;
  // Rounds down to a whole unit: 0x08000003 becomes 0x08000000 for words.
  uint32_t src = c.source & 0x0FFFFFFFu & ~(unit - 1);
  uint32_t dst = c.dest & 0x0FFFFFFFu & ~(unit - 1);
  uint32_t count = n == 3 ? c.count : (c.count & 0x3FFFu);
  // A zero count means the maximum; on channels 0 to 2, 0x4000 also masks to zero and so moves
  // 0x4000 units.
  if (count == 0) count = n == 3 ? 0x10000u : 0x4000u;
  auto step = [unit](unsigned mode) -> int32_t {
    switch (mode) {
      case 1:
        return -static_cast<int32_t>(unit);
      case 2:
        return 0;
      default:
        return static_cast<int32_t>(unit);  // 0 up; 3 up (and reload, only with repeat)
    }
  };
  int32_t dst_step = step((c.control >> 5) & 3);
  int32_t src_step = step((c.control >> 7) & 3);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t value = 0;
    // A refused unit is not counted, and the steps after the loop still run.
    if (!bus_.dma_read(src, unit, value) || !bus_.dma_write(dst, unit, value)) break;
    src += static_cast<uint32_t>(src_step);
    dst += static_cast<uint32_t>(dst_step);
    units_++;
  }
  // An immediate transfer has nothing to repeat on: it ends like a single one.
  c.control &= static_cast<uint16_t>(~DMA_ENABLE);
  bus_.dma_done();
  if (c.control & DMA_IRQ) bus_.dma_interrupt(n);
}

}  // namespace tethrasim
