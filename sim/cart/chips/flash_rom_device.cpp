#include "cart/chips/flash_rom_device.h"

#include "cart/chips/intel_flash_chip.h"
#include "cart/chips/jedec_flash_chip.h"

namespace tethrasim {

FlashRomDevice::FlashRomDevice(const FlashDeviceInfo& chip, bool pair, uint32_t base, uint32_t bytes,
                               VirtualClock& clock, const LogSink& log, const std::string& where)
    : base_(base), bytes_(bytes, 0xFF) {
  unsigned count = pair ? 2 : 1;
  for (unsigned i = 0; i < count; ++i) {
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

uint16_t FlashRomDevice::read16(uint32_t offset) {
  uint32_t rel = offset - base_;
  return pair() ? chips_[(rel >> 1) & 1]->read(rel >> 2) : chips_[0]->read(rel >> 1);
}

void FlashRomDevice::write16(uint32_t offset, uint16_t value) {
  uint32_t rel = offset - base_;
  if (pair()) {
    chips_[(rel >> 1) & 1]->write(rel >> 2, value);
  } else {
    chips_[0]->write(rel >> 1, value);
  }
}

}  // namespace tethrasim
