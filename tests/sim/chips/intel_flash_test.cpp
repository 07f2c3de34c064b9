// The Intel-style chips against their command set, table-driven over every
// chip of the family.
#include <gtest/gtest.h>

#include <cstring>

#include "cart/chips/busy_timer.h"
#include "cart/chips/flash_rom_device.h"
#include "chip_test_support.h"

using namespace tethrasim;
using tethrasim::test::ChipBench;

namespace {

struct Chip {
  ChipBench bench;
  FlashRomDevice dev;
  explicit Chip(const FlashDeviceInfo& info) : dev(info, false, 0, info.chip_bytes, bench.clock, bench.sink(), "t") {}
  void w(uint32_t offset, uint16_t v) { dev.write16(offset, v); }
  uint16_t r(uint32_t offset) { return dev.read16(offset); }
  uint16_t status() {
    w(0, 0x70);
    return r(0);
  }
  void clear_status_and_read_array() {
    w(0, 0x50);
    w(0, 0xFF);
  }
  void unlock(uint32_t offset) {
    if (dev.chip(0).info().locks == LockBits::NONE) return;
    w(offset, 0x60);
    w(offset, 0xD0);
    bench.wait_out();
    w(0, 0xFF);
  }
};

std::vector<const FlashDeviceInfo*> intel_devices() {
  std::vector<const FlashDeviceInfo*> list;
  for (const auto& d : flash_devices())
    if (d.family == FlashFamily::INTEL) list.push_back(&d);
  return list;
}

const FlashDeviceInfo& device(uint16_t manufacturer, uint16_t code) { return *find_flash_device(manufacturer, code); }

}  // namespace

TEST(IntelFlash, IdentifierModeGivesCodesAndEachBlocksLockBit) {
  for (const FlashDeviceInfo* d : intel_devices()) {
    SCOPED_TRACE(d->name);
    Chip c(*d);
    uint32_t last_block = d->chip_bytes - (d->layout[1].count ? d->layout[1].bytes : d->layout[0].bytes);
    c.w(0x1234, 0x90);
    EXPECT_EQ(c.r(0), d->manufacturer);
    EXPECT_EQ(c.r(2), d->device);
    uint16_t lock = d->locked_at_power_up ? 1 : 0;
    EXPECT_EQ(c.r(4), lock);
    EXPECT_EQ(c.r(last_block + 4), lock);
    c.w(0, 0xFF);
    EXPECT_EQ(c.r(0), 0xFFFF);
    EXPECT_EQ(c.r(2), 0xFFFF);
  }
  // Spot checks of the codes as the chips answer them.
  Chip k3(device(0x89, 0x8802));
  k3.w(0, 0x90);
  EXPECT_EQ(k3.r(0), 0x0089);
  EXPECT_EQ(k3.r(2), 0x8802);
  EXPECT_EQ(k3.r(0x20004), 1);  // block 1's lock bit, set at power-up
}

TEST(IntelFlash, WordProgramClearsBitsOnlyAndIsBusyForItsTime) {
  for (const FlashDeviceInfo* d : intel_devices()) {
    SCOPED_TRACE(d->name);
    Chip c(*d);
    c.unlock(0x100);
    c.bench.clock.set_time_scale(1.0);
    c.w(0x100, 0x40);
    c.w(0x100, 0x1234);
    EXPECT_EQ(c.r(0x100), 0x00);  // status, bit 7 clear: working
    c.w(0x200, 0x40);             // ignored while working
    c.bench.clock.advance(microseconds_to_cycles(d->word_program_us));
    EXPECT_EQ(c.r(0x100), 0x80);
    EXPECT_EQ(c.r(0x200), 0x80);  // still status: the chip reads status until read array
    c.w(0x100, 0x10);             // 0x10 is a word program as well
    c.w(0x100, 0x4321);
    c.bench.wait_out();
    c.w(0, 0xFF);
    EXPECT_EQ(c.r(0x100), 0x1234 & 0x4321);
    EXPECT_EQ(c.r(0x200), 0xFFFF);
  }
}

TEST(IntelFlash, BlockEraseCoversExactlyTheAddressedBlock) {
  struct Case {
    uint16_t manufacturer, code;
    uint32_t offset, start, bytes;
  };
  const Case cases[] = {
      {0x89, 0x0018, 0x20010, 0x20000, 0x20000},   {0x89, 0x8803, 0x1FFFFFE, 0x1FE0000, 0x20000},
      {0x89, 0x8896, 0x3EFFFE, 0x3E0000, 0x10000}, {0x89, 0x8896, 0x3F2002, 0x3F2000, 0x2000},
      {0x89, 0x8897, 0x2002, 0x2000, 0x2000},      {0x89, 0x8897, 0x12000, 0x10000, 0x10000},
      {0x89, 0x88C5, 0xE000, 0xE000, 0x2000},      {0x89, 0x88CC, 0x7F0000, 0x7F0000, 0x2000},
      {0x89, 0x88CC, 0x7EFFFE, 0x7E0000, 0x10000}, {0x89, 0x88CD, 0x7FFFFE, 0x7F0000, 0x10000},
      {0xB0, 0x00E2, 0x3FE000, 0x3FE000, 0x2000},  {0x1C, 0x0020, 0x3F0000, 0x3F0000, 0x2000},
      {0xB0, 0x009F, 0xEFFFE, 0xE0000, 0x10000},   {0xB0, 0x009F, 0xF0000, 0xF0000, 0x2000},
  };
  for (const auto& k : cases) {
    const FlashDeviceInfo& d = device(k.manufacturer, k.code);
    SCOPED_TRACE(std::string(d.name) + " at " + std::to_string(k.offset));
    Chip c(d);
    std::memset(c.dev.contents(), 0, c.dev.size());
    c.unlock(k.offset);
    c.w(k.offset, 0x20);
    c.w(k.offset, 0xD0);
    EXPECT_EQ(c.r(0) & 0x80, 0);
    c.bench.wait_out();
    EXPECT_EQ(c.r(0), 0x80);
    const uint8_t* bytes = c.dev.contents();
    EXPECT_EQ(bytes[k.start], 0xFF);
    EXPECT_EQ(bytes[k.start + k.bytes - 1], 0xFF);
    if (k.start > 0) {
      EXPECT_EQ(bytes[k.start - 1], 0x00);
    }
    if (k.start + k.bytes < d.chip_bytes) {
      EXPECT_EQ(bytes[k.start + k.bytes], 0x00);
    }
  }
}

TEST(IntelFlash, LockedBlocksRefuseProgramAndEraseAndChangeNothing) {
  // K3 and C3 come up locked; a J3 block is locked with 0x60/0x01.
  for (uint16_t code : {0x8801, 0x88C4, 0x0017}) {
    const FlashDeviceInfo& d = device(0x89, code);
    SCOPED_TRACE(d.name);
    Chip c(d);
    if (!d.locked_at_power_up) {
      c.w(0x40000, 0x60);
      c.w(0x40000, 0x01);
      c.bench.wait_out();
    }
    c.dev.contents()[0x40000] = 0x5A;
    c.w(0x40000, 0x40);
    c.w(0x40000, 0x0000);
    EXPECT_EQ(c.r(0x40000), 0x92);  // ready, program error, block locked
    c.w(0, 0x50);
    c.w(0x40000, 0x20);
    c.w(0x40000, 0xD0);
    EXPECT_EQ(c.r(0x40000), 0xA2);  // ready, erase error, block locked
    c.clear_status_and_read_array();
    EXPECT_EQ(c.r(0x40000), 0xFF5A);
    c.unlock(0x40000);
    c.w(0x40000, 0x40);
    c.w(0x40000, 0x0000);
    c.bench.wait_out();
    EXPECT_EQ(c.r(0x40000), 0x80);
    c.w(0, 0xFF);
    EXPECT_EQ(c.r(0x40000), 0x0000);
  }
}

TEST(IntelFlash, LockBitsClearAllAtOnceOnJ3AndOneBlockOnK3) {
  Chip j3(device(0x89, 0x0016));
  for (uint32_t block : {0x20000u, 0x60000u}) {
    j3.w(block, 0x60);
    j3.w(block, 0x01);
    j3.bench.wait_out();
  }
  j3.w(0x20000, 0x60);
  j3.w(0x20000, 0xD0);
  EXPECT_EQ(j3.r(0) & 0x80, 0);  // non-volatile bits take a while to clear
  j3.bench.wait_out();
  j3.w(0, 0x90);
  EXPECT_EQ(j3.r(0x20004), 0);
  EXPECT_EQ(j3.r(0x60004), 0);

  Chip k3(device(0x89, 0x8801));
  k3.w(0x20000, 0x60);
  k3.w(0x20000, 0xD0);
  k3.w(0, 0x90);
  EXPECT_EQ(k3.r(0x20004), 0);
  EXPECT_EQ(k3.r(0x60004), 1);
  EXPECT_EQ(k3.r(0x00004), 1);
}

TEST(IntelFlash, BadSequencesAreCommandSequenceErrorsThatStayUntilCleared) {
  struct Case {
    const char* what;
    uint16_t code;
    std::vector<uint16_t> writes;  // all at offset 0x100, then the buffer line from 0x100
  };
  std::vector<uint16_t> j3_wrong_confirm{0xE8, 0x0F};
  for (int i = 0; i < 16; ++i) j3_wrong_confirm.push_back(0x1111);
  j3_wrong_confirm.push_back(0x00);
  const Case cases[] = {
      {"erase not confirmed", 0x0016, {0x20, 0x00}},
      {"buffered program not confirmed", 0x0016, j3_wrong_confirm},
      {"count beyond a 16-word buffer", 0x0017, {0xE8, 0x10}},
      {"lock set-up followed by no lock command", 0x8801, {0x60, 0x00}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Chip c(device(0x89, k.code));
    std::memset(c.dev.contents(), 0x77, 0x200);
    uint32_t data_offset = 0x100;
    bool data = false;
    for (size_t i = 0; i < k.writes.size(); ++i) {
      data = k.writes[i] == 0x1111;
      c.w(data ? data_offset : 0x100, k.writes[i]);
      if (data) data_offset += 2;
    }
    EXPECT_EQ(c.r(0x100), 0xB0);
    c.w(0, 0xFF);
    EXPECT_EQ(c.r(0x100), 0x7777);  // nothing changed
    c.w(0, 0x70);
    EXPECT_EQ(c.r(0), 0xB0);  // sticky
    c.w(0, 0x50);
    EXPECT_EQ(c.r(0), 0x80);
  }
}

TEST(IntelFlash, WritesThatAreNoCommandPassOverTheChip) {
  // The mapper's unlock values and register values, as they land on a chip.
  for (const FlashDeviceInfo* d : intel_devices()) {
    SCOPED_TRACE(d->name);
    Chip c(*d);
    c.dev.contents()[0x1000] = 0x42;
    for (uint16_t v : {0x5354, 0x1234, 0x5678, 0xABCD, 0x9413, 0x0000, 0x0800}) c.w(0x1000, v);
    EXPECT_EQ(c.r(0x1000), 0xFF42);  // still reading array
    c.w(0, 0x90);
    c.w(0x1000, 0xABCD);
    EXPECT_EQ(c.r(0), d->manufacturer);  // still in identifier mode
  }
}

TEST(IntelFlash, BufferedProgramTakesCountWordsAndConfirm) {
  for (uint16_t code : {0x0018, 0x8803}) {
    const FlashDeviceInfo& d = device(0x89, code);
    SCOPED_TRACE(d.name);
    Chip c(d);
    c.unlock(0x40000);
    uint32_t words = code == 0x0018 ? 16 : 32;  // a 32-byte or a 32-word buffer
    uint32_t line = 0x40000 + 2 * words;        // the second buffer line of the block
    c.w(line, 0xE8);
    c.w(line, 0x70);                    // a status request keeps the chip waiting for the count
    EXPECT_EQ(c.r(line) & 0x80, 0x80);  // buffer free
    c.w(line, static_cast<uint16_t>(words - 1));
    for (uint32_t i = 0; i < words; ++i) c.w(line + 2 * i, static_cast<uint16_t>(0xA000 + i));
    EXPECT_EQ(c.r(line), 0x80);  // not programmed before the confirm
    c.w(line + 2 * (words - 1), 0xD0);
    c.bench.wait_out();
    EXPECT_EQ(c.r(line), 0x80);
    c.w(0, 0xFF);
    EXPECT_EQ(c.r(line), 0xA000);
    EXPECT_EQ(c.r(line + 2 * (words - 1)), 0xA000 + words - 1);
    EXPECT_EQ(c.r(line + 2 * words), 0xFFFF);
    EXPECT_EQ(c.r(line - 2), 0xFFFF);

    // Data that leaves the buffer line is refused.
    c.w(line, 0xE8);
    c.w(line, 1);
    c.w(line + 2 * words - 2, 0x0000);
    c.w(line + 2 * words, 0x0000);
    c.w(line, 0xD0);
    EXPECT_EQ(c.r(line), 0xB0);
    c.clear_status_and_read_array();
    EXPECT_EQ(c.r(line + 2 * words), 0xFFFF);
  }
}

TEST(IntelFlash, PageProgramTakes128WordsWithNoConfirm) {
  Chip c(device(0x1C, 0x0020));
  c.bench.clock.set_time_scale(1.0);
  c.w(0x800, 0x41);
  for (uint32_t i = 0; i < 128; ++i) c.w(0x800 + 2 * i, static_cast<uint16_t>(0x0F00 | i));
  EXPECT_EQ(c.r(0x800) & 0x80, 0);  // working on the page
  c.bench.clock.advance(microseconds_to_cycles(218));
  EXPECT_EQ(c.r(0x800), 0x80);
  c.w(0, 0xFF);
  EXPECT_EQ(c.r(0x800), 0x0F00);
  EXPECT_EQ(c.r(0x800 + 254), 0x0F7F);
  EXPECT_EQ(c.r(0x800 + 256), 0xFFFF);
}

TEST(IntelFlash, PairChipsTakeAlternateHalfwordsAndSeeOffsetOverFour) {
  ChipBench bench;
  const FlashDeviceInfo& d = device(0x89, 0x8896);
  FlashRomDevice pair(d, true, 0x800000, 0x800000, bench.clock, bench.sink(), "pair");
  pair.contents()[2] = 0x34;  // high chip, word 0
  pair.contents()[3] = 0x12;
  pair.write16(0x800000, 0x90);  // only the low chip
  EXPECT_EQ(pair.read16(0x800000), 0x89);
  EXPECT_EQ(pair.read16(0x800004), 0x8896);  // low chip, word 1
  EXPECT_EQ(pair.read16(0x800002), 0x1234);  // high chip still reads array
  pair.write16(0x800000, 0xFF);
  pair.write16(0x800006, 0x40);  // high chip, word 1
  pair.write16(0x800006, 0x00AA);
  bench.wait_out();
  pair.write16(0x800006, 0xFF);
  EXPECT_EQ(pair.contents()[6], 0xAA);
  EXPECT_EQ(pair.contents()[4], 0xFF);
  // The low chip's parameter blocks: 8 KB of its own, 16 KB of the pair.
  EXPECT_EQ(pair.chip(0).info().layout[1].bytes, 0x2000u);
}
