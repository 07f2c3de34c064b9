// With the clock set to skip busy waits (as the simulator sets it), the first
// read of a working chip still answers busy and moves the clock to the end of
// the operation, so the next read finds it done; never before the period
// would have ended, and never for a chip that never gets ready. With a serial
// word in flight, no further than the word's end.
#include <gtest/gtest.h>

#include "cart/chips/flash_rom_device.h"
#include "chip_test_support.h"

using namespace tethrasim;
using tethrasim::test::ChipBench;

namespace {

// An Intel-style chip erasing its block at 0x20000 (1 s, scaled by 0.001 to
// 16,777 cycles of the 16.78 MHz clock), on a clock that skips busy waits.
struct ErasingChip {
  ChipBench bench;
  FlashRomDevice intel{*find_flash_device(0x89, 0x0016), false, 0, 0x400000, bench.clock, bench.sink(), "i"};
  ErasingChip() {
    bench.clock.set_skips_busy_waits(true);
    intel.write16(0x20000, 0x20);
    intel.write16(0x20000, 0xD0);
  }
};

}  // namespace

TEST(BusyWaitSkip, FirstStatusReadOfAWorkingChipEndsItsWait) {
  ErasingChip chip;
  ChipBench& bench = chip.bench;
  FlashRomDevice& intel = chip.intel;
  const uint64_t erase_cycles = 16777;
  const uint64_t started = bench.clock.now();
  EXPECT_EQ(intel.read16(0x20000) & 0x80, 0) << "the read that waits still sees the chip busy";
  EXPECT_GE(bench.clock.now() - started, erase_cycles);
  EXPECT_LE(bench.clock.now() - started, erase_cycles + 1);
  EXPECT_EQ(intel.read16(0x20000), 0x80);

  // JEDEC-style program (tens of microseconds, unscaled): status once, then the data.
  bench.clock.set_time_scale(1.0);
  FlashRomDevice jedec(*find_flash_device(0x04, 0x22DA), false, 0, 0x100000, bench.clock, bench.sink(), "j");
  for (auto [address, value] : {std::pair{0xAAAu, 0xAA}, {0x554u, 0x55}, {0xAAAu, 0xA0}, {0x100u, 0x1234}})
    jedec.write16(address, static_cast<uint16_t>(value));
  EXPECT_NE(jedec.read16(0x100), 0x1234);
  EXPECT_EQ(jedec.read16(0x100), 0x1234);

  // A chip that never gets ready is waited for read by read.
  bench.clock.set_chips_never_ready(true);
  intel.write16(0x40000, 0x20);
  intel.write16(0x40000, 0xD0);
  const uint64_t before = bench.clock.now();
  EXPECT_EQ(intel.read16(0x40000) & 0x80, 0);
  EXPECT_EQ(bench.clock.now(), before);
}

TEST(BusyWaitSkip, AWaitWithASerialWordInFlightGoesNoFurtherThanTheWordsEnd) {
  ErasingChip chip;
  ChipBench& bench = chip.bench;
  FlashRomDevice& intel = chip.intel;
  const uint64_t started = bench.clock.now();
  bench.clock.set_link_word_done(started + 268);
  EXPECT_EQ(intel.read16(0x20000) & 0x80, 0);
  EXPECT_EQ(bench.clock.now(), started + 268);
  // The word is in but not yet taken: the read after it moves nothing.
  EXPECT_EQ(intel.read16(0x20000) & 0x80, 0);
  EXPECT_EQ(bench.clock.now(), started + 268);
  bench.clock.set_link_word_done(UINT64_MAX);
  EXPECT_EQ(intel.read16(0x20000) & 0x80, 0);
  EXPECT_GE(bench.clock.now() - started, 16777u);
  EXPECT_EQ(intel.read16(0x20000), 0x80);
}
