// The four DMA channels. Immediate transfers run at once, unit by unit,
// through the machine's bus, so a device on the cartridge sees every unit.
//
// A transfer with bit 14 of its control requests its channel's interrupt when it ends.
//
// Not modelled: the start timings other than immediate (vertical blank,
// horizontal blank and the special timing: the target is stopped), and with
// them repeat; the time a transfer takes beyond its own accesses (each unit
// is charged at its region's cycles, as a first access); and the open bus (a
// transfer from or to unmapped memory stops the target).
#pragma once

#include <cstdint>
#include <string>

namespace tethrasim {

inline constexpr uint32_t IO_DMA_FIRST = 0xB0;
inline constexpr uint32_t IO_DMA_LAST = 0xDF;

class DmaBus {
 public:
  virtual ~DmaBus() = default;
  // False when nothing answers at `address`: the transfer ends there.
  virtual bool dma_read(uint32_t address, unsigned size, uint32_t& value) = 0;
  virtual bool dma_write(uint32_t address, unsigned size, uint32_t value) = 0;
  // Ends the transfer (guest memory changed behind the CPU's back).
  virtual void dma_done() = 0;
  // The transfer asked for its end-of-transfer interrupt.
  virtual void dma_interrupt(int channel) = 0;
  // A transfer the model cannot carry out: the target stops.
  virtual void dma_refused(const std::string& why) = 0;
};

class Dma {
 public:
  explicit Dma(DmaBus& bus) : bus_(bus) {}
  void reset();
  static bool owns(uint32_t io_offset) { return io_offset >= IO_DMA_FIRST && io_offset <= IO_DMA_LAST; }
  uint16_t read16(uint32_t io_offset) const;
  void write16(uint32_t io_offset, uint16_t value);
  uint64_t units_moved() const { return units_; }

 private:
  struct Channel {
    uint32_t source = 0, dest = 0;  // as written
    uint16_t count = 0, control = 0;
  };
  void run(int n);

  DmaBus& bus_;
  Channel ch_[4];
  uint64_t units_ = 0;
};

}  // namespace tethrasim
