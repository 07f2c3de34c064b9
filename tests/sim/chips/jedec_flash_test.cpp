// The JEDEC-style chips in word mode against their command set.
#include <gtest/gtest.h>

#include <cstring>

#include "cart/chips/busy_timer.h"
#include "cart/chips/flash_rom_device.h"
#include "chip_test_support.h"

using namespace tethrasim;
using tethrasim::test::ChipBench;

namespace {

struct Jedec {
  ChipBench bench;
  FlashRomDevice dev;
  explicit Jedec(uint16_t code)
      : dev(*find_flash_device(0x04, code), false, 0, find_flash_device(0x04, code)->chip_bytes, bench.clock,
            bench.sink(), "t") {}
  void w(uint32_t offset, uint16_t v) { dev.write16(offset, v); }
  uint16_t r(uint32_t offset) { return dev.read16(offset); }
  // Word addresses 0x555 and 0x2AA are bus offsets 0xAAA and 0x554.
  void unlock() {
    w(0xAAA, 0xAA);
    w(0x554, 0x55);
  }
  void command(uint16_t c) {
    unlock();
    w(0xAAA, c);
  }
  void program(uint32_t offset, uint16_t v) {
    command(0xA0);
    w(offset, v);
  }
  void sector_erase(uint32_t offset) {
    command(0x80);
    unlock();
    w(offset, 0x30);
  }
};

}  // namespace

TEST(JedecFlash, AutoselectGivesCodesUntilReset) {
  for (uint16_t code : {0x22DA, 0x22C4}) {
    Jedec j(code);
    j.command(0x90);
    EXPECT_EQ(j.r(0), 0x0004);
    EXPECT_EQ(j.r(2), code);
    j.w(0, 0xF0);
    EXPECT_EQ(j.r(0), 0xFFFF);
  }
}

TEST(JedecFlash, ProgramTogglesWhileBusyAndClearsBitsOnly) {
  Jedec j(0x22C4);
  j.bench.clock.set_time_scale(1.0);
  j.program(0x1000, 0x1F80);
  uint16_t a = j.r(0x1000), b = j.r(0x1000);
  EXPECT_EQ(a & 0x40, (b & 0x40) ^ 0x40);  // bit 6 toggles on every read
  EXPECT_EQ(a & 0x80, 0);                  // bit 7: complement of the data's bit 7
  j.w(0x2000, 0x1234);                     // ignored while busy
  j.bench.clock.advance(microseconds_to_cycles(10));
  EXPECT_EQ(j.r(0x1000), 0x1F80);
  EXPECT_EQ(j.r(0x2000), 0xFFFF);
  j.program(0x1000, 0x0F81 & 0x1F80);
  j.bench.wait_out();
  EXPECT_EQ(j.r(0x1000), 0x0F80);
}

TEST(JedecFlash, ProgrammingAOneOverAZeroTimesOutAndWaitsForReset) {
  Jedec j(0x22DA);
  j.dev.contents()[0x10] = 0x00;
  j.dev.contents()[0x11] = 0x00;
  j.program(0x10, 0x00FF);
  j.bench.wait_out();
  uint16_t s1 = j.r(0x10), s2 = j.r(0x10);
  EXPECT_EQ(s1 & 0x20, 0x20);       // exceeded its time
  EXPECT_NE(s1 & 0x40, s2 & 0x40);  // and still toggling
  j.w(0, 0xF0);
  EXPECT_EQ(j.r(0x10), 0x0000);  // old AND new
}

TEST(JedecFlash, SectorEraseFollowsTheTopBootLayout) {
  struct Case {
    uint16_t code;
    uint32_t offset, start, bytes;
  };
  const Case cases[] = {
      {0x22DA, 0x10002, 0x10000, 0x10000},  {0x22DA, 0xF7FFE, 0xF0000, 0x8000},   {0x22DA, 0xF8000, 0xF8000, 0x2000},
      {0x22DA, 0xFA002, 0xFA000, 0x2000},   {0x22DA, 0xFFFFE, 0xFC000, 0x4000},   {0x22C4, 0x1EFFFE, 0x1E0000, 0x10000},
      {0x22C4, 0x1F0000, 0x1F0000, 0x8000}, {0x22C4, 0x1FC000, 0x1FC000, 0x4000},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.offset);
    Jedec j(k.code);
    std::memset(j.dev.contents(), 0, j.dev.size());
    j.sector_erase(k.offset);
    EXPECT_EQ(j.r(k.offset) & 0x80, 0);  // 0 while erasing
    j.bench.wait_out();
    const uint8_t* bytes = j.dev.contents();
    EXPECT_EQ(bytes[k.start], 0xFF);
    EXPECT_EQ(bytes[k.start + k.bytes - 1], 0xFF);
    EXPECT_EQ(bytes[k.start - 1], 0x00);
    if (k.start + k.bytes < j.dev.size()) {
      EXPECT_EQ(bytes[k.start + k.bytes], 0x00);
    }
  }
}

TEST(JedecFlash, ChipEraseErasesEverything) {
  Jedec j(0x22DA);
  std::memset(j.dev.contents(), 0, j.dev.size());
  j.command(0x80);
  j.unlock();
  j.w(0xAAA, 0x10);
  j.bench.wait_out();
  EXPECT_EQ(j.r(0), 0xFFFF);
  EXPECT_EQ(j.r(0xFFFFE), 0xFFFF);
}

TEST(JedecFlash, AnUnknownValueMidSequenceGoesBackToReadingArray) {
  Jedec j(0x22C4);
  j.dev.contents()[0x40] = 0x12;
  j.command(0x90);
  j.w(0xAAA, 0xAA);
  j.w(0x554, 0x34);              // not the second unlock cycle
  EXPECT_EQ(j.r(0x40), 0xFF12);  // autoselect left too
  j.unlock();
  j.w(0xAAA, 0x77);   // no command
  j.w(0x40, 0x0000);  // so this is no program
  EXPECT_EQ(j.r(0x40), 0xFF12);
  // Intel-style commands are nothing to this chip.
  for (uint16_t v : {0x90, 0x40, 0x20, 0xD0, 0xFF}) j.w(0x40, v);
  EXPECT_EQ(j.r(0x40), 0xFF12);
}
