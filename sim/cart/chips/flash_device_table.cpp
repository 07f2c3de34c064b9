#include "cart/chips/flash_device_table.h"

namespace tethrasim {

namespace {

constexpr uint32_t KB = 1024;
constexpr uint32_t MB = 1024 * KB;

// Times: HARDWARE.md gives about 218 us per 32-byte buffer, 10-200 us per word
// (the buffered parts at the slow end, the boot-block parts at the fast end)
// and about 1 s per block erase. J3 lock bits are non-volatile and take a
// while to clear; volatile ones change at once.
constexpr uint32_t WORD_SLOW_US = 200;
constexpr uint32_t WORD_FAST_US = 10;
constexpr uint32_t BUFFER_US = 218;
constexpr uint32_t ERASE_US = 1000000;
constexpr uint32_t J3_LOCK_CLEAR_US = 500000;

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
  // name              mfr    device  family   size     layout                       locks         locked  0xDC   buf  page word          buffer     erase     lock
  {"J3 28F320",        0x89, 0x0016, F::INTEL, 4 * MB,  uniform(4 * MB, 128 * KB),   L::CLEAR_ALL, false, false, 16,  0, WORD_SLOW_US, BUFFER_US, ERASE_US, J3_LOCK_CLEAR_US},
  {"J3 28F640",        0x89, 0x0017, F::INTEL, 8 * MB,  uniform(8 * MB, 128 * KB),   L::CLEAR_ALL, false, false, 16,  0, WORD_SLOW_US, BUFFER_US, ERASE_US, J3_LOCK_CLEAR_US},
  {"J3 28F128",        0x89, 0x0018, F::INTEL, 16 * MB, uniform(16 * MB, 128 * KB),  L::CLEAR_ALL, false, false, 16,  0, WORD_SLOW_US, BUFFER_US, ERASE_US, J3_LOCK_CLEAR_US},
  {"K3 64Mbit",        0x89, 0x8801, F::INTEL, 8 * MB,  uniform(8 * MB, 128 * KB),   L::PER_BLOCK, true,  false, 32,  0, WORD_SLOW_US, BUFFER_US, ERASE_US, 0},
  {"K3 128Mbit",       0x89, 0x8802, F::INTEL, 16 * MB, uniform(16 * MB, 128 * KB),  L::PER_BLOCK, true,  false, 32,  0, WORD_SLOW_US, BUFFER_US, ERASE_US, 0},
  {"K3 256Mbit",       0x89, 0x8803, F::INTEL, 32 * MB, uniform(32 * MB, 128 * KB),  L::PER_BLOCK, true,  false, 32,  0, WORD_SLOW_US, BUFFER_US, ERASE_US, 0},
  {"B3 32Mbit top",    0x89, 0x8896, F::INTEL, 4 * MB,  top_params(4 * MB),          L::NONE,      false, false, 0,   0, WORD_FAST_US, 0,         ERASE_US, 0},
  {"B3 32Mbit bottom", 0x89, 0x8897, F::INTEL, 4 * MB,  bottom_params(4 * MB),       L::NONE,      false, false, 0,   0, WORD_FAST_US, 0,         ERASE_US, 0},
  {"C3 32Mbit top",    0x89, 0x88C4, F::INTEL, 4 * MB,  top_params(4 * MB),          L::PER_BLOCK, true,  false, 0,   0, WORD_FAST_US, 0,         ERASE_US, 0},
  {"C3 32Mbit bottom", 0x89, 0x88C5, F::INTEL, 4 * MB,  bottom_params(4 * MB),       L::PER_BLOCK, true,  false, 0,   0, WORD_FAST_US, 0,         ERASE_US, 0},
  {"C3 64Mbit top",    0x89, 0x88CC, F::INTEL, 8 * MB,  top_params(8 * MB),          L::PER_BLOCK, true,  false, 0,   0, WORD_FAST_US, 0,         ERASE_US, 0},
  {"C3 64Mbit bottom", 0x89, 0x88CD, F::INTEL, 8 * MB,  bottom_params(8 * MB),       L::PER_BLOCK, true,  false, 0,   0, WORD_FAST_US, 0,         ERASE_US, 0},
  {"B0 boot block",    0xB0, 0x00E2, F::INTEL, 4 * MB,  top_params(4 * MB),          L::NONE,      false, false, 0,   0, WORD_FAST_US, 0,         ERASE_US, 0},
  {"1C page program",  0x1C, 0x0020, F::INTEL, 4 * MB,  top_params(4 * MB),          L::NONE,      false, false, 0, 128, WORD_FAST_US, BUFFER_US, ERASE_US, 0},
  {"JEDEC 8Mbit",      0x04, 0x22DA, F::JEDEC, 1 * MB,  jedec_top(1 * MB),           L::NONE,      false, false, 0,   0, WORD_FAST_US, 0,         ERASE_US, 0},
  {"JEDEC 16Mbit",     0x04, 0x22C4, F::JEDEC, 2 * MB,  jedec_top(2 * MB),           L::NONE,      false, false, 0,   0, WORD_FAST_US, 0,         ERASE_US, 0},
  // The large flash save: 64 KB blocks below 0xF0000, eight 8 KB blocks above.
  // Its power-up lock state is not known; taken as unlocked.
  {"large flash save", 0xB0, 0x009F, F::INTEL, 1 * MB,  top_params(1 * MB),          L::PER_BLOCK, false, true,  0,   0, WORD_FAST_US, 0,         ERASE_US, 0},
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
