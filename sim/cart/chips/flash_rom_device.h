// Flash chips as the ROM bus sees them: one 16-bit chip (it sees word address
// offset >> 1), or a pair side by side (one answers the halfwords at byte
// offsets 4n, the other those at 4n + 2; each sees word address offset >> 2).
// The contents are the image the bus reads, a pair's two chips interleaved.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "cart/cart_device.h"
#include "cart/chips/flash_chip.h"
#include "sim_base.h"

namespace tethrasim {

class FlashRomDevice : public RomSpaceDevice {
 public:
  // `base`: the cartridge offset of the device's first byte. `bytes`: its
  // size on the bus; a chip larger than its share keeps the part its address
  // lines reach.
  FlashRomDevice(const FlashDeviceInfo& chip, bool pair, uint32_t base, uint32_t bytes, VirtualClock& clock,
                 const LogSink& log, const std::string& where);
  uint16_t read16(uint32_t offset) override;
  void write16(uint32_t offset, uint16_t value) override;
  void power_on() override {
    for (auto& c : chips_) c->power_on();
  }
  uint8_t* contents() override { return bytes_.data(); }
  uint32_t size() const override { return static_cast<uint32_t>(bytes_.size()); }
  bool reads_array() override;

  uint32_t base() const { return base_; }
  bool pair() const { return chips_.size() == 2; }
  FlashChip& chip(unsigned index) { return *chips_[index]; }
  // The chip that answers cartridge offset `offset`, and the word it sees there.
  FlashChip& chip_at(uint32_t offset, uint32_t& word);
  unsigned chip_count() const { return static_cast<unsigned>(chips_.size()); }

 private:
  uint32_t base_;
  std::vector<uint8_t> bytes_;
  std::vector<std::unique_ptr<FlashChip>> chips_;
};

}  // namespace tethrasim
