/*
 * Builds one or two chip models over a shared byte image and routes each halfword access to the
 * chip that answers it. The constructor picks the model by family; read16 and write16 then both go
 * through chip_at for the chip and its word address.
 */
#include "cart/chips/flash_rom_device.h"

#include "cart/chips/intel_flash_chip.h"
#include "cart/chips/jedec_flash_chip.h"

namespace tethrasim {

FlashRomDevice::FlashRomDevice(const FlashDeviceInfo& chip, bool pair, uint32_t base, uint32_t bytes,
                               VirtualClock& clock, const LogSink& log, const std::string& where)
    : base_(base), bytes_(bytes, 0xFF) {
  unsigned count = pair ? 2 : 1;
  for (unsigned i = 0; i < count; ++i) {
    // The stores point into bytes_, so it must keep its size while the chips live. In a pair, chip
    // 1 starts at byte 2 and steps by 4.
    WordStore store{bytes_.data() + 2 * i, 2 * count, bytes / (2 * count)};
    LogSink named;
    if (log) {
      std::string prefix = where + (pair ? (i == 0 ? " low chip" : " high chip") : "") + ": ";
      named = [log, prefix](const std::string& m) { log(prefix + m); };
    }
    if (chip.family == FlashFamily::JEDEC) {
      chips_.push_back(std::make_unique<JedecFlashChip>(chip, store, clock, named));
    } else {
      chips_.push_back(std::make_unique<IntelFlashChip>(chip, store, clock, named));
    }
  }
}

bool FlashRomDevice::reads_array() {
  for (auto& c : chips_)
    if (!c->reads_array()) return false;
  return true;
}

FlashChip& FlashRomDevice::chip_at(uint32_t offset, uint32_t& word) {
  uint32_t rel = offset - base_;
  // In a pair, rel 6 gives word 1 of chip 1, which is bytes 6 and 7 of the image.
  word = pair() ? rel >> 2 : rel >> 1;
  return *chips_[pair() ? (rel >> 1) & 1 : 0];
}

uint16_t FlashRomDevice::read16(uint32_t offset) {
  uint32_t word;
  FlashChip& c = chip_at(offset, word);
  return c.read(word);
}

void FlashRomDevice::write16(uint32_t offset, uint16_t value) {
  uint32_t word;
  FlashChip& c = chip_at(offset, word);
  c.write(word, value);
}

}  // namespace tethrasim
