// The cartridge NOR flash chips, as data: what each one answers, how it is
// divided into blocks, its lock bits and its typical times. The behaviour is
// written once per command-set family (intel_flash_chip, jedec_flash_chip).
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tethrasim {

enum class FlashFamily : uint8_t { INTEL, JEDEC };

enum class LockBits : uint8_t {
  NONE,       // no lock bits: 0x60 is no command of the chip
  CLEAR_ALL,  // non-volatile lock bits; 0x60/0xD0 clears every block's bit at once
  PER_BLOCK,  // volatile lock bits; 0x60/0xD0 clears the addressed block's bit
};

struct BlockRun {
  uint32_t count;
  uint32_t bytes;
};

struct FlashDeviceInfo {
  const char* name;
  uint16_t manufacturer;
  uint16_t device;
  FlashFamily family;
  uint32_t chip_bytes;
  std::array<BlockRun, 4> layout;  // blocks in address order; unused runs have count 0
  LockBits locks;
  bool locked_at_power_up;
  bool accepts_0xdc_after_0x60;  // a lock command of the large flash save's family
  uint32_t buffer_words;         // 0: no 0xE8 buffered program
  uint32_t page_words;           // 0: no 0x41 page program
  uint32_t word_program_us;
  uint32_t buffer_program_us;  // one buffered or page operation
  uint32_t block_erase_us;
  uint32_t lock_change_us;  // 0: lock bits change at once (volatile ones do)
};

std::span<const FlashDeviceInfo> flash_devices();

// nullptr when no chip of the table answers these codes.
const FlashDeviceInfo* find_flash_device(uint16_t manufacturer, uint16_t device);

uint32_t layout_bytes(const FlashDeviceInfo& info);
uint32_t layout_blocks(const FlashDeviceInfo& info);

}  // namespace tethrasim
