// The device table checks itself: every layout fills its chip, the codes are
// unique, each row's wiring fits its family and bus, and each family's figures
// are those of its data sheet.
#include "cart/chips/flash_device_table.h"

#include <gtest/gtest.h>

#include <set>

using namespace tethrasim;

// Checks the table in two ways. The first test walks the rows and compares each one's fields with
// one another, so a new row is covered as soon as it is added. The second looks chips up by code
// and compares them with figures written out by hand, so a new chip needs its own line there. No
// chip is built, so no clock or command is involved.
TEST(FlashDeviceTable, LayoutsFillTheirChipsAndCodesAreUnique) {
  std::set<uint32_t> codes;
  for (const auto& d : flash_devices()) {
    SCOPED_TRACE(d.name);
    EXPECT_EQ(layout_bytes(d), d.chip_bytes);
    // The key holds the manufacturer in the high half: 0x89 and 0x0016 give 0x00890016. insert
    // reports false for a key already present.
    EXPECT_TRUE(codes.insert(uint32_t{d.manufacturer} << 16 | d.device).second);
    // Compares addresses, so the lookup has to return this very row, not an equal one.
    EXPECT_EQ(find_flash_device(d.manufacturer, d.device), &d);
    // A power of two shares no bit with itself minus one: 0x2000 & 0x1FFF is 0. Runs with count 0
    // are unused slots.
    for (const auto& run : d.layout) EXPECT_TRUE(run.count == 0 || (run.bytes & (run.bytes - 1)) == 0);
    EXPECT_TRUE(d.bus_bytes == 2 || (d.bus_bytes == 1 && d.family == FlashFamily::JEDEC));
    if (d.family == FlashFamily::JEDEC) {
      EXPECT_NE(d.jedec.command_mask, 0u);
      // An unlock address with a bit outside the mask could never equal a masked write address.
      EXPECT_EQ(d.jedec.unlock_1 & d.jedec.command_mask, d.jedec.unlock_1);
      EXPECT_EQ(d.jedec.unlock_2 & d.jedec.command_mask, d.jedec.unlock_2);
      EXPECT_NE(d.jedec.identifier_span, 0u);
      // Testing for 0 first keeps the remainder from dividing by zero.
      EXPECT_TRUE(d.bank_bytes == 0 || d.chip_bytes % d.bank_bytes == 0);
      // Every operation the chip takes has its time.
      if (d.page_words) {
        EXPECT_NE(d.buffer_program_us, 0u);
      } else {
        EXPECT_NE(d.word_program_us, 0u);
        EXPECT_NE(d.block_erase_us, 0u);
        EXPECT_NE(d.chip_erase_us, 0u);
      }
    }
  }
}

TEST(FlashDeviceTable, EveryChipTheCartridgesCarryIsThere) {
  struct Expect {
    uint16_t manufacturer, device;
    uint32_t chip_bytes, blocks, buffer_words;
    bool locked_at_power_up;
  };
  // Block counts include the small blocks: 71 is 63 of 64 KB plus 8 of 8 KB, together 4 MB.
  const Expect expected[] = {
      {0x89, 0x0016, 0x400000, 32, 16, false},
      {0x89, 0x0017, 0x800000, 64, 16, false},
      {0x89, 0x0018, 0x1000000, 128, 16, false},
      {0x89, 0x8801, 0x800000, 64, 32, true},
      {0x89, 0x8802, 0x1000000, 128, 32, true},
      {0x89, 0x8803, 0x2000000, 256, 32, true},
      {0x89, 0x8896, 0x400000, 71, 0, false},
      {0x89, 0x8897, 0x400000, 71, 0, false},
      {0x89, 0x88C4, 0x400000, 71, 0, true},
      {0x89, 0x88C5, 0x400000, 71, 0, true},
      {0x89, 0x88CC, 0x800000, 135, 0, true},
      {0x89, 0x88CD, 0x800000, 135, 0, true},
      {0xB0, 0x00E2, 0x400000, 71, 0, false},
      {0x1C, 0x0020, 0x400000, 71, 0, false},
      {0x04, 0x22DA, 0x100000, 19, 0, false},
      {0x04, 0x22C4, 0x200000, 35, 0, false},
      {0xB0, 0x009F, 0x100000, 23, 0, false},
      // The flash save chips: 4 KB sectors.
      {0xBF, 0x00D4, 0x10000, 16, 0, false},
      {0xC2, 0x001C, 0x10000, 16, 0, false},
      {0x32, 0x001B, 0x10000, 16, 0, false},
      {0x1F, 0x003D, 0x10000, 16, 0, false},
      {0xC2, 0x0009, 0x20000, 32, 0, false},
      {0x62, 0x0013, 0x20000, 32, 0, false},
  };
  for (const auto& e : expected) {
    const FlashDeviceInfo* d = find_flash_device(e.manufacturer, e.device);
    // Has to be an ASSERT, as the lines below dereference d.
    ASSERT_NE(d, nullptr) << std::hex << e.device;
    EXPECT_EQ(d->chip_bytes, e.chip_bytes) << d->name;
    EXPECT_EQ(layout_blocks(*d), e.blocks) << d->name;
    EXPECT_EQ(d->buffer_words, e.buffer_words) << d->name;
    EXPECT_EQ(d->locked_at_power_up, e.locked_at_power_up) << d->name;
  }
  EXPECT_EQ(find_flash_device(0x89, 0x1234), nullptr);
}
