#include "cart/chips/flash_device_table.h"

namespace tethrasim {

namespace {

constexpr uint32_t KB = 1024;
constexpr uint32_t MB = 1024 * KB;

// ROM chip times: docs/HARDWARE.md gives about 218 us per 32-byte buffer, 10-200 us
// per word (the buffered parts at the slow end, the boot-block parts at the
// fast end) and about 1 s per block erase. J3 lock bits are non-volatile and take a
// while to clear; volatile ones change at once.
constexpr uint32_t WORD_SLOW_US = 200;
constexpr uint32_t WORD_FAST_US = 10;
constexpr uint32_t BUFFER_US = 218;
constexpr uint32_t ERASE_US = 1000000;
constexpr uint32_t J3_LOCK_CLEAR_US = 500000;

// Typical times of the flash save chips whose data sheets give only maxima
// (see their rows).
constexpr uint32_t SAVE_BYTE_US = 20;
constexpr uint32_t SAVE_SECTOR_ERASE_US = 80000;
constexpr uint32_t SAVE_PAGE_US = 2500 + 128 * SAVE_BYTE_US;

constexpr std::array<BlockRun, 4> uniform(uint32_t chip, uint32_t block) { return {{{chip / block, block}}}; }
constexpr std::array<BlockRun, 4> top_params(uint32_t chip) { return {{{chip / (64 * KB) - 1, 64 * KB}, {8, 8 * KB}}}; }
constexpr std::array<BlockRun, 4> bottom_params(uint32_t chip) {
  return {{{8, 8 * KB}, {chip / (64 * KB) - 1, 64 * KB}}};
}
// JEDEC-style top boot: 64 KB sectors, the top 64 KB split 32 + 8 + 8 + 16 KB.
constexpr std::array<BlockRun, 4> jedec_top(uint32_t chip) {
  return {{{chip / (64 * KB) - 1, 64 * KB}, {1, 32 * KB}, {2, 8 * KB}, {1, 16 * KB}}};
}

using F = FlashFamily;
using L = LockBits;

// clang-format off
const FlashDeviceInfo DEVICES[] = {
  {.name = "J3 28F320", .manufacturer = 0x89, .device = 0x0016, .chip_bytes = 4 * MB,
   .layout = uniform(4 * MB, 128 * KB), .locks = L::CLEAR_ALL, .buffer_words = 16,
   .word_program_us = WORD_SLOW_US, .buffer_program_us = BUFFER_US, .block_erase_us = ERASE_US,
   .lock_change_us = J3_LOCK_CLEAR_US},
  {.name = "J3 28F640", .manufacturer = 0x89, .device = 0x0017, .chip_bytes = 8 * MB,
   .layout = uniform(8 * MB, 128 * KB), .locks = L::CLEAR_ALL, .buffer_words = 16,
   .word_program_us = WORD_SLOW_US, .buffer_program_us = BUFFER_US, .block_erase_us = ERASE_US,
   .lock_change_us = J3_LOCK_CLEAR_US},
  {.name = "J3 28F128", .manufacturer = 0x89, .device = 0x0018, .chip_bytes = 16 * MB,
   .layout = uniform(16 * MB, 128 * KB), .locks = L::CLEAR_ALL, .buffer_words = 16,
   .word_program_us = WORD_SLOW_US, .buffer_program_us = BUFFER_US, .block_erase_us = ERASE_US,
   .lock_change_us = J3_LOCK_CLEAR_US},
  {.name = "K3 64Mbit", .manufacturer = 0x89, .device = 0x8801, .chip_bytes = 8 * MB,
   .layout = uniform(8 * MB, 128 * KB), .locks = L::PER_BLOCK, .locked_at_power_up = true, .buffer_words = 32,
   .word_program_us = WORD_SLOW_US, .buffer_program_us = BUFFER_US, .block_erase_us = ERASE_US},
  {.name = "K3 128Mbit", .manufacturer = 0x89, .device = 0x8802, .chip_bytes = 16 * MB,
   .layout = uniform(16 * MB, 128 * KB), .locks = L::PER_BLOCK, .locked_at_power_up = true, .buffer_words = 32,
   .word_program_us = WORD_SLOW_US, .buffer_program_us = BUFFER_US, .block_erase_us = ERASE_US},
  {.name = "K3 256Mbit", .manufacturer = 0x89, .device = 0x8803, .chip_bytes = 32 * MB,
   .layout = uniform(32 * MB, 128 * KB), .locks = L::PER_BLOCK, .locked_at_power_up = true, .buffer_words = 32,
   .word_program_us = WORD_SLOW_US, .buffer_program_us = BUFFER_US, .block_erase_us = ERASE_US},
  {.name = "B3 32Mbit top", .manufacturer = 0x89, .device = 0x8896, .chip_bytes = 4 * MB, .layout = top_params(4 * MB),
   .word_program_us = WORD_FAST_US, .block_erase_us = ERASE_US},
  {.name = "B3 32Mbit bottom", .manufacturer = 0x89, .device = 0x8897, .chip_bytes = 4 * MB,
   .layout = bottom_params(4 * MB), .word_program_us = WORD_FAST_US, .block_erase_us = ERASE_US},
  {.name = "C3 32Mbit top", .manufacturer = 0x89, .device = 0x88C4, .chip_bytes = 4 * MB, .layout = top_params(4 * MB),
   .locks = L::PER_BLOCK, .locked_at_power_up = true,
   .word_program_us = WORD_FAST_US, .block_erase_us = ERASE_US},
  {.name = "C3 32Mbit bottom", .manufacturer = 0x89, .device = 0x88C5, .chip_bytes = 4 * MB,
   .layout = bottom_params(4 * MB), .locks = L::PER_BLOCK, .locked_at_power_up = true,
   .word_program_us = WORD_FAST_US, .block_erase_us = ERASE_US},
  {.name = "C3 64Mbit top", .manufacturer = 0x89, .device = 0x88CC, .chip_bytes = 8 * MB, .layout = top_params(8 * MB),
   .locks = L::PER_BLOCK, .locked_at_power_up = true,
   .word_program_us = WORD_FAST_US, .block_erase_us = ERASE_US},
  {.name = "C3 64Mbit bottom", .manufacturer = 0x89, .device = 0x88CD, .chip_bytes = 8 * MB,
   .layout = bottom_params(8 * MB), .locks = L::PER_BLOCK, .locked_at_power_up = true,
   .word_program_us = WORD_FAST_US, .block_erase_us = ERASE_US},
  {.name = "B0 boot block", .manufacturer = 0xB0, .device = 0x00E2, .chip_bytes = 4 * MB, .layout = top_params(4 * MB),
   .word_program_us = WORD_FAST_US, .block_erase_us = ERASE_US},
  {.name = "1C page program", .manufacturer = 0x1C, .device = 0x0020, .chip_bytes = 4 * MB,
   .layout = top_params(4 * MB), .page_words = 128,
   .word_program_us = WORD_FAST_US, .buffer_program_us = BUFFER_US, .block_erase_us = ERASE_US},
  {.name = "JEDEC 8Mbit", .manufacturer = 0x04, .device = 0x22DA, .family = F::JEDEC, .chip_bytes = 1 * MB,
   .layout = jedec_top(1 * MB), .jedec = JEDEC_WORD_MODE,
   .word_program_us = WORD_FAST_US, .block_erase_us = ERASE_US, .chip_erase_us = ERASE_US},
  {.name = "JEDEC 16Mbit", .manufacturer = 0x04, .device = 0x22C4, .family = F::JEDEC, .chip_bytes = 2 * MB,
   .layout = jedec_top(2 * MB), .jedec = JEDEC_WORD_MODE,
   .word_program_us = WORD_FAST_US, .block_erase_us = ERASE_US, .chip_erase_us = ERASE_US},
  // The large flash save: 64 KB blocks below 0xF0000, eight 8 KB blocks above.
  // Its power-up lock state is not known; taken as unlocked.
  {.name = "large flash save", .manufacturer = 0xB0, .device = 0x009F, .chip_bytes = 1 * MB,
   .layout = top_params(1 * MB), .locks = L::PER_BLOCK, .accepts_0xdc_after_0x60 = true,
   .word_program_us = WORD_FAST_US, .block_erase_us = ERASE_US},

  // The flash save chips of the save window: byte-wide, 4 KB sectors. Times:
  // the BF/D4 part's own typical and maximum ones. The others' data sheets give
  // only maxima; they are byte-wide flash of the kind whose typical times are
  // about 10-30 us a byte and 60-100 ms a 4 KB sector erase, so they take
  // 20 us and 80 ms (a chip erase as one sector erase), and keep their maxima
  // for the time-out. The page chip erases and writes a 128-byte page at most
  // in 20 ms; typically its share of a sector erase (2.5 ms) and 20 us a byte.
  {.name = "flash save BF/D4", .manufacturer = 0xBF, .device = 0xD4, .family = F::JEDEC, .bus_bytes = 1,
   .chip_bytes = 64 * KB, .layout = uniform(64 * KB, 4 * KB), .jedec = JEDEC_SAVE_WINDOW,
   .word_program_us = 14, .block_erase_us = 18000, .chip_erase_us = 18000,
   .word_program_max_us = 20, .erase_max_us = 40000},
  {.name = "flash save C2/1C", .manufacturer = 0xC2, .device = 0x1C, .family = F::JEDEC, .bus_bytes = 1,
   .chip_bytes = 64 * KB, .layout = uniform(64 * KB, 4 * KB), .jedec = JEDEC_SAVE_WINDOW,
   .word_program_us = SAVE_BYTE_US, .block_erase_us = SAVE_SECTOR_ERASE_US, .chip_erase_us = SAVE_SECTOR_ERASE_US,
   .word_program_max_us = 10000, .erase_max_us = 2000000},
  {.name = "flash save 32/1B", .manufacturer = 0x32, .device = 0x1B, .family = F::JEDEC, .bus_bytes = 1,
   .chip_bytes = 64 * KB, .layout = uniform(64 * KB, 4 * KB), .jedec = JEDEC_SAVE_WINDOW,
   .word_program_us = SAVE_BYTE_US, .block_erase_us = SAVE_SECTOR_ERASE_US, .chip_erase_us = SAVE_SECTOR_ERASE_US,
   .word_program_max_us = 10000, .erase_max_us = 500000},
  {.name = "flash save 1F/3D", .manufacturer = 0x1F, .device = 0x3D, .family = F::JEDEC, .bus_bytes = 1,
   .chip_bytes = 64 * KB, .layout = uniform(64 * KB, 4 * KB), .jedec = JEDEC_SAVE_WINDOW, .page_words = 128,
   .buffer_program_us = SAVE_PAGE_US, .buffer_program_max_us = 20000},
  {.name = "flash save C2/09", .manufacturer = 0xC2, .device = 0x09, .family = F::JEDEC, .bus_bytes = 1,
   .chip_bytes = 128 * KB, .layout = uniform(128 * KB, 4 * KB), .jedec = JEDEC_SAVE_WINDOW, .bank_bytes = 64 * KB,
   .word_program_us = SAVE_BYTE_US, .block_erase_us = SAVE_SECTOR_ERASE_US, .chip_erase_us = SAVE_SECTOR_ERASE_US,
   .word_program_max_us = 10000, .erase_max_us = 2000000},
  {.name = "flash save 62/13", .manufacturer = 0x62, .device = 0x13, .family = F::JEDEC, .bus_bytes = 1,
   .chip_bytes = 128 * KB, .layout = uniform(128 * KB, 4 * KB), .jedec = JEDEC_SAVE_WINDOW, .bank_bytes = 64 * KB,
   .word_program_us = SAVE_BYTE_US, .block_erase_us = SAVE_SECTOR_ERASE_US, .chip_erase_us = SAVE_SECTOR_ERASE_US,
   .word_program_max_us = 10000, .erase_max_us = 2000000},
};
// clang-format on

}  // namespace

std::span<const FlashDeviceInfo> flash_devices() { return DEVICES; }

const FlashDeviceInfo* find_flash_device(uint16_t manufacturer, uint16_t device) {
  for (const auto& d : DEVICES)
    if (d.manufacturer == manufacturer && d.device == device) return &d;
  return nullptr;
}

uint32_t layout_bytes(const FlashDeviceInfo& info) {
  uint32_t total = 0;
  for (const auto& run : info.layout) total += run.count * run.bytes;
  return total;
}

uint32_t layout_blocks(const FlashDeviceInfo& info) {
  uint32_t total = 0;
  for (const auto& run : info.layout) total += run.count;
  return total;
}

}  // namespace tethrasim
