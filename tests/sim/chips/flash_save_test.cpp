// The flash save chips of the save window against their command set,
// table-driven over the six parts.
#include <gtest/gtest.h>

#include <cstring>

#include "cart/chips/busy_timer.h"
#include "cart/chips/flash_save_chip.h"
#include "chip_test_support.h"

using namespace tethrasim;
using tethrasim::test::ChipBench;

namespace {

struct Save {
  ChipBench bench;
  FlashSaveChip chip;
  Save(uint8_t m, uint8_t d) : chip(*find_flash_save_chip(m, d), bench.clock, bench.sink()) {}
  void w(uint32_t offset, uint8_t v) { chip.write8(offset, v); }
  uint8_t r(uint32_t offset) { return chip.read8(offset); }
  void command(uint8_t c) {
    w(0x5555, 0xAA);
    w(0x2AAA, 0x55);
    w(0x5555, c);
  }
  void program(uint32_t offset, uint8_t v) {
    command(0xA0);
    w(offset, v);
  }
  void sector_erase(uint32_t offset) {
    command(0x80);
    w(0x5555, 0xAA);
    w(0x2AAA, 0x55);
    w(offset, 0x30);
  }
};

struct Part {
  uint8_t manufacturer, device;
  uint32_t bytes;
  bool pages;
};
const Part PARTS[] = {
    {0xBF, 0xD4, 0x10000, false}, {0xC2, 0x1C, 0x10000, false}, {0x32, 0x1B, 0x10000, false},
    {0x1F, 0x3D, 0x10000, true},  {0xC2, 0x09, 0x20000, false}, {0x62, 0x13, 0x20000, false},
};

}  // namespace

TEST(FlashSave, IdentifierModeGivesTheCodesUntilLeft) {
  for (const auto& p : PARTS) {
    SCOPED_TRACE(p.device);
    Save s(p.manufacturer, p.device);
    EXPECT_EQ(s.chip.size(), p.bytes);
    s.command(0x90);
    EXPECT_EQ(s.r(0), p.manufacturer);
    EXPECT_EQ(s.r(1), p.device);
    s.command(0xF0);
    EXPECT_EQ(s.r(0), 0xFF);
    s.command(0x90);
    s.w(0, 0xF0);  // a plain reset write leaves it as well
    EXPECT_EQ(s.r(1), 0xFF);
  }
}

TEST(FlashSave, SectorEraseAndByteProgramWithToggleStatusInsideTheBusySector) {
  for (const auto& p : PARTS) {
    if (p.pages) continue;
    SCOPED_TRACE(p.device);
    Save s(p.manufacturer, p.device);
    std::memset(s.chip.contents(), 0, s.chip.size());
    s.bench.clock.set_time_scale(1.0);
    s.sector_erase(0x3010);
    uint8_t a = s.r(0x3000), b = s.r(0x3FFF);
    EXPECT_EQ(a & 0x80, 0);  // 0 while erasing
    EXPECT_NE(a & 0x40, b & 0x40);
    EXPECT_EQ(s.r(0x4000), 0x00);  // outside the busy sector: the array
    s.bench.wait_out();
    EXPECT_EQ(s.r(0x3000), 0xFF);
    EXPECT_EQ(s.r(0x3FFF), 0xFF);
    EXPECT_EQ(s.r(0x2FFF), 0x00);

    s.program(0x3001, 0x5A);
    EXPECT_EQ(s.r(0x3001) & 0x80, 0x80);  // complement of bit 7 of 0x5A
    s.program(0x3002, 0x00);              // ignored: the chip is busy
    s.bench.wait_out();
    EXPECT_EQ(s.r(0x3001), 0x5A);
    EXPECT_EQ(s.r(0x3002), 0xFF);
    s.program(0x3001, 0xF0);
    s.bench.wait_out();
    EXPECT_EQ(s.r(0x3001), 0x50);  // old AND new
  }
}

TEST(FlashSave, ChipEraseAndBankSwitchOfTheLargeParts) {
  for (const auto& p : PARTS) {
    if (p.bytes != 0x20000) continue;
    SCOPED_TRACE(p.device);
    Save s(p.manufacturer, p.device);
    s.command(0xB0);
    s.w(0, 1);
    s.program(0x0010, 0x11);
    s.bench.wait_out();
    EXPECT_EQ(s.chip.contents()[0x10010], 0x11);
    EXPECT_EQ(s.chip.contents()[0x00010], 0xFF);
    s.sector_erase(0xF000);  // bank 1's last sector
    s.bench.wait_out();
    s.command(0xB0);
    s.w(0, 0);
    EXPECT_EQ(s.r(0x0010), 0xFF);
    s.program(0x0010, 0x22);
    s.bench.wait_out();
    EXPECT_EQ(s.chip.contents()[0x10010], 0x11);
    s.command(0x80);
    s.w(0x5555, 0xAA);
    s.w(0x2AAA, 0x55);
    s.w(0x5555, 0x10);
    s.bench.wait_out();
    EXPECT_EQ(s.chip.contents()[0x10010], 0xFF);
    EXPECT_EQ(s.chip.contents()[0x00010], 0xFF);
  }
  // The 64 KB parts have no bank command.
  Save small(0xBF, 0xD4);
  small.command(0xB0);
  small.w(0, 1);
  small.program(0x10, 0x33);
  small.bench.wait_out();
  EXPECT_EQ(small.chip.contents()[0x10], 0x33);
}

TEST(FlashSave, PageChipWritesWholePagesWithoutErase) {
  Save s(0x1F, 0x3D);
  std::memset(s.chip.contents(), 0x00, s.chip.size());
  s.command(0xA0);
  for (uint32_t k = 0; k < 128; ++k) {
    s.w(0x1080 + k, static_cast<uint8_t>(k | 0x80));
    s.bench.clock.advance(20);  // the target reads the ROM between bytes
  }
  s.bench.wait_out();
  EXPECT_EQ(s.r(0x1080), 0x80);  // written, not ANDed with the old 0x00
  EXPECT_EQ(s.r(0x10FF), 0xFF);
  EXPECT_EQ(s.r(0x107F), 0x00);
  EXPECT_EQ(s.r(0x1100), 0x00);

  // A pause ends the load: the page is written with what came, the rest erased.
  s.command(0xA0);
  for (uint32_t k = 0; k < 4; ++k) s.w(0x2000 + k, 0x12);
  s.bench.clock.advance(microseconds_to_cycles(200));
  s.w(0x2004, 0x34);  // after the pause: no longer part of the page
  s.bench.wait_out();
  EXPECT_EQ(s.r(0x2003), 0x12);
  EXPECT_EQ(s.r(0x2004), 0xFF);
  EXPECT_EQ(s.r(0x207F), 0xFF);
  // No erase command.
  s.sector_erase(0x2000);
  s.bench.wait_out();
  EXPECT_EQ(s.r(0x2000), 0x12);
}

TEST(FlashSave, WritesOutsideASequenceAndBrokenSequencesChangeNothing) {
  for (const auto& p : PARTS) {
    SCOPED_TRACE(p.device);
    Save s(p.manufacturer, p.device);
    for (uint32_t k = 0; k < 8; ++k) s.w(k, static_cast<uint8_t>(0x55 + k));  // a probe for SRAM
    EXPECT_EQ(s.r(0), 0xFF);
    s.w(0x5555, 0xAA);
    s.w(0x2AAA, 0x55);
    s.w(0x5555, 0x77);  // no command
    s.w(0x0100, 0x00);
    EXPECT_EQ(s.r(0x0100), 0xFF);
    s.w(0x5555, 0xAA);
    s.w(0x1234, 0x55);  // second cycle at the wrong address
    s.w(0x5555, 0x90);
    EXPECT_EQ(s.r(0), 0xFF);  // no identifier mode
  }
}
