// The flash chips each --rom kind puts on the cartridge: which chips, single
// or paired, how many pairs and at which cartridge offsets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cart/cart_config.h"
#include "cart/chips/flash_rom_device.h"

namespace tethrasim {

struct FlashRomSpec {
  RomChoice choice = RomChoice::NONE;
  uint32_t device_code = 0;  // the code the chips answer, for kinds that name one
  uint32_t total_size = 0;   // bytes; 0 for the kind's own size
};

struct PlacedFlashRom {
  uint32_t offset;  // cartridge offset of the device's first byte
  std::unique_ptr<FlashRomDevice> device;
};

// The devices in cartridge order, or an empty list and `error` (one line)
// when the kind, code or size is no configuration that cartridges carry.
std::vector<PlacedFlashRom> build_flash_rom(const FlashRomSpec& wanted, VirtualClock& clock, const LogSink& log,
                                            std::string& error);

// The large flash save: one chip at cartridge offset 0x1F00000.
inline constexpr uint32_t LARGE_FLASH_SAVE_OFFSET = 0x1F00000;
PlacedFlashRom build_large_flash_save(VirtualClock& clock, const LogSink& log);

}  // namespace tethrasim
