#include "cart/flash_rom_builder.h"

#include <initializer_list>

#include "cart/chips/chip_log.h"

namespace tethrasim {

namespace {

constexpr uint32_t MB = 1u << 20;

struct RomLayout {
  RomChoice choice;
  uint16_t manufacturer;
  uint16_t device;  // also the code the kind names
  bool pair;
  uint32_t group_bytes;                      // one chip, or one pair, as the cartridge wires it
  std::initializer_list<uint32_t> sizes_mb;  // the first is the kind's own size
};

// Sizes follow what the identification finds on each configuration: further
// pairs where it probes for them (at 8 MB or 16 MB, or in the 32 MB banks
// behind the mapper), and nothing it would not see. A K3 0x8803 pair of two
// 32 MB chips is wired for 32 MB on a plain cartridge (each chip's top address
// line unreachable); with a mapper all 64 MB can be wired.
const RomLayout LAYOUTS[] = {
    {RomChoice::BUFFERED, 0x89, 0x0016, false, 4 * MB, {4}},
    {RomChoice::BUFFERED, 0x89, 0x0017, false, 8 * MB, {8}},
    {RomChoice::BUFFERED, 0x89, 0x0018, false, 16 * MB, {16}},
    {RomChoice::BUFFERED_PAIR, 0x89, 0x0016, true, 8 * MB, {8}},
    {RomChoice::BUFFERED_PAIR, 0x89, 0x0017, true, 16 * MB, {16}},
    {RomChoice::BUFFERED_PAIR, 0x89, 0x0018, true, 32 * MB, {32, 64, 128}},
    {RomChoice::BUFFERED_PAIR, 0x89, 0x8801, true, 16 * MB, {16, 32}},
    {RomChoice::BUFFERED_PAIR, 0x89, 0x8802, true, 32 * MB, {32, 64, 128}},
    {RomChoice::BUFFERED_PAIR, 0x89, 0x8803, true, 32 * MB, {32}},
    {RomChoice::BUFFERED_PAIR, 0x89, 0x8803, true, 64 * MB, {64}},
    {RomChoice::TOP_BOOT, 0xB0, 0x00E2, false, 4 * MB, {8}},
    {RomChoice::JEDEC, 0x04, 0x22DA, false, 1 * MB, {1}},
    {RomChoice::JEDEC, 0x04, 0x22C4, false, 2 * MB, {2}},
    {RomChoice::BOTTOM_BOOT, 0x89, 0x8897, false, 4 * MB, {4}},
    {RomChoice::BOOT_PAIR, 0x89, 0x8896, true, 8 * MB, {8, 16}},
    {RomChoice::BOOT_PAIR, 0x89, 0x8897, true, 8 * MB, {8, 16}},
    {RomChoice::BOOT_PAIR, 0x89, 0x88C4, true, 8 * MB, {8, 16, 32}},
    {RomChoice::BOOT_PAIR, 0x89, 0x88C5, true, 8 * MB, {8, 16, 32}},
    {RomChoice::BOOT_PAIR, 0x89, 0x88CC, true, 16 * MB, {16, 32}},
    {RomChoice::BOOT_PAIR, 0x89, 0x88CD, true, 16 * MB, {16, 32}},
    {RomChoice::PAGE_PAIR, 0x1C, 0x0020, true, 8 * MB, {8, 16}},
};

// The kinds that name no code have one chip type.
bool code_matches(const RomLayout& l, const FlashRomSpec& wanted) {
  switch (wanted.choice) {
    case RomChoice::TOP_BOOT:
    case RomChoice::BOTTOM_BOOT:
    case RomChoice::PAGE_PAIR:
      return true;
    default:
      return l.device == wanted.device_code;
  }
}

std::string size_list(const FlashRomSpec& wanted) {
  std::string list;
  for (const auto& l : LAYOUTS) {
    if (l.choice != wanted.choice || !code_matches(l, wanted)) continue;
    for (uint32_t mb : l.sizes_mb) list += (list.empty() ? "" : ", ") + std::to_string(mb) + "m";
  }
  return list;
}

}  // namespace

std::vector<PlacedFlashRom> build_flash_rom(const FlashRomSpec& wanted, VirtualClock& clock, const LogSink& log,
                                            std::string& error) {
  std::vector<PlacedFlashRom> placed;
  const RomLayout* chosen = nullptr;
  uint32_t total = 0;
  bool known = false;
  for (const auto& l : LAYOUTS) {
    if (l.choice != wanted.choice || !code_matches(l, wanted)) continue;
    known = true;
    for (uint32_t mb : l.sizes_mb) {
      if (wanted.total_size == 0 || wanted.total_size == mb * MB) {
        chosen = &l;
        total = mb * MB;
        break;
      }
    }
    if (chosen) break;
  }
  if (!known) {
    error = "no flash configuration for device code " + chip_hex(wanted.device_code, 4);
    return placed;
  }
  if (!chosen) {
    error = "size " + std::to_string(wanted.total_size / MB) + "m is not one this configuration comes in (" +
            size_list(wanted) + ")";
    return placed;
  }
  const FlashDeviceInfo* chip = find_flash_device(chosen->manufacturer, chosen->device);
  if (!chip) {
    error = "no chip in the device table for " + chip_hex(chosen->device, 4);
    return placed;
  }
  for (uint32_t offset = 0; offset < total; offset += chosen->group_bytes) {
    std::string where = std::string(chip->name) + " at " + chip_hex(offset, 7);
    placed.push_back({offset, std::make_unique<FlashRomDevice>(*chip, chosen->pair, offset, chosen->group_bytes, clock,
                                                               log, where)});
  }
  return placed;
}

PlacedFlashRom build_large_flash_save(VirtualClock& clock, const LogSink& log) {
  const FlashDeviceInfo* chip = find_flash_device(0xB0, 0x009F);
  return {LARGE_FLASH_SAVE_OFFSET, std::make_unique<FlashRomDevice>(*chip, false, LARGE_FLASH_SAVE_OFFSET,
                                                                    chip->chip_bytes, clock, log, chip->name)};
}

}  // namespace tethrasim
