// The cartridge mapper: registers reached by halfword writes into the ROM
// window, each taken only directly after the complete unlock sequence.
//
// Save bank decoding: the register's bits 0-2 are bank bits 0-2 and its bit 11
// is bank bit 3 (so 0x0801 selects bank 9); save_bank() is that bank number,
// 0-15. A banked SRAM uses as many low bits of it as it has banks.
//
// Not modelled: reads of the registers (they read as the ROM under them),
// and any register but set-up, ROM bank and save bank; the set-up value is
// kept but changes nothing.
#pragma once

#include <cstdint>

#include "cart/cart_device.h"
#include "cart/chips/chip_log.h"

namespace tethrasim {

inline constexpr uint32_t MAPPER_ROM_BANK_UNIT = 0x8000;

class CartMapper : public Mapper {
 public:
  explicit CartMapper(LogSink log = {});
  bool take_write(uint32_t window_offset, uint16_t value) override;
  uint32_t rom_bank_base() const override { return uint32_t{rom_bank_} * MAPPER_ROM_BANK_UNIT; }
  uint32_t save_bank() const override { return save_bank_; }
  // The registers come up 0: the window shows the cartridge's first 32 MB.
  void power_on() override;

  uint16_t rom_bank_value() const { return rom_bank_; }
  uint16_t setup_value() const { return setup_; }
  bool unlocked() const { return run_ == LAST_RUN; }
  bool unlock_under_way() const override { return run_ != IDLE; }
  uint64_t registers_taken() const { return taken_; }

 private:
  static constexpr int IDLE = -1;
  static constexpr int LAST_RUN = 10;
  bool matches(int run, uint32_t offset, uint16_t value) const;

  ChipLog log_;
  int run_ = IDLE;  // the run of the unlock sequence the last write belonged to
  uint32_t last_offset_ = 0;
  uint16_t last_value_ = 0;
  uint16_t rom_bank_ = 0;
  uint16_t setup_ = 0;
  uint32_t save_bank_ = 0;
  uint64_t taken_ = 0;
};

}  // namespace tethrasim
