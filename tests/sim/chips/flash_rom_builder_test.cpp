// Each --rom flash kind builds the chips, pairs and sizes that cartridges of
// that kind carry.
#include "cart/flash_rom_builder.h"

#include <gtest/gtest.h>

#include "chip_test_support.h"

using namespace tethrasim;
using tethrasim::test::ChipBench;

namespace {
// Hands build_flash_rom a kind, code and size and checks the placed devices it returns: their
// number, ROM offsets, sizes, pairing and codes. A refusal comes back as an empty list with a text
// in error. The last two tests drive the built devices with flash commands, using offsets into the
// ROM space, so a device's base is part of each address.
constexpr uint32_t MB = 1u << 20;

// The label in what only goes into the failure trace and is not parsed. What gets built is the
// spec in wanted, so the two have to be kept in step by hand.
struct Expected {
  const char* what;
  FlashRomSpec wanted;
  uint16_t manufacturer, device;
  bool pair;
  std::vector<uint32_t> offsets;  // of each chip or pair
  // The span one entry covers in the ROM space, both chips together for a pair: two 4 MB chips
  // give 8 MB. It can be less than the chips hold, as for 0x8803 at its default size.
  uint32_t group_bytes;
};
}  // namespace

TEST(FlashRomBuilder, EveryKindBuildsItsChips) {
  // A size of 0 asks for the kind's default, which is one group except for top-boot, which has
  // two. With a size given, groups follow each other without gaps: 0x8801 at 32 MB gives two 16 MB
  // pairs, at 0 and 16 MB.
  const Expected cases[] = {
      {"buffered:0016", {RomChoice::BUFFERED, 0x16, 0}, 0x89, 0x16, false, {0}, 4 * MB},
      {"buffered:0018", {RomChoice::BUFFERED, 0x18, 0}, 0x89, 0x18, false, {0}, 16 * MB},
      {"buffered-pair:0016", {RomChoice::BUFFERED_PAIR, 0x16, 0}, 0x89, 0x16, true, {0}, 8 * MB},
      {"buffered-pair:0017", {RomChoice::BUFFERED_PAIR, 0x17, 0}, 0x89, 0x17, true, {0}, 16 * MB},
      {"buffered-pair:0018", {RomChoice::BUFFERED_PAIR, 0x18, 0}, 0x89, 0x18, true, {0}, 32 * MB},
      {"buffered-pair:0018:128m",
       {RomChoice::BUFFERED_PAIR, 0x18, 128 * MB},
       0x89,
       0x18,
       true,
       {0, 32 * MB, 64 * MB, 96 * MB},
       32 * MB},
      {"buffered-pair:8801", {RomChoice::BUFFERED_PAIR, 0x8801, 0}, 0x89, 0x8801, true, {0}, 16 * MB},
      {"buffered-pair:8801:32m",
       {RomChoice::BUFFERED_PAIR, 0x8801, 32 * MB},
       0x89,
       0x8801,
       true,
       {0, 16 * MB},
       16 * MB},
      {"buffered-pair:8802:64m",
       {RomChoice::BUFFERED_PAIR, 0x8802, 64 * MB},
       0x89,
       0x8802,
       true,
       {0, 32 * MB},
       32 * MB},
      {"buffered-pair:8803", {RomChoice::BUFFERED_PAIR, 0x8803, 0}, 0x89, 0x8803, true, {0}, 32 * MB},
      {"buffered-pair:8803:64m", {RomChoice::BUFFERED_PAIR, 0x8803, 64 * MB}, 0x89, 0x8803, true, {0}, 64 * MB},
      {"top-boot", {RomChoice::TOP_BOOT, 0, 0}, 0xB0, 0xE2, false, {0, 4 * MB}, 4 * MB},
      {"jedec:22da", {RomChoice::JEDEC, 0x22DA, 0}, 0x04, 0x22DA, false, {0}, 1 * MB},
      {"jedec:22c4", {RomChoice::JEDEC, 0x22C4, 0}, 0x04, 0x22C4, false, {0}, 2 * MB},
      {"bottom-boot", {RomChoice::BOTTOM_BOOT, 0, 0}, 0x89, 0x8897, false, {0}, 4 * MB},
      {"boot-pair:8896:16m", {RomChoice::BOOT_PAIR, 0x8896, 16 * MB}, 0x89, 0x8896, true, {0, 8 * MB}, 8 * MB},
      {"boot-pair:88c5:32m",
       {RomChoice::BOOT_PAIR, 0x88C5, 32 * MB},
       0x89,
       0x88C5,
       true,
       {0, 8 * MB, 16 * MB, 24 * MB},
       8 * MB},
      {"boot-pair:88cd", {RomChoice::BOOT_PAIR, 0x88CD, 0}, 0x89, 0x88CD, true, {0}, 16 * MB},
      {"boot-pair:88cc:32m", {RomChoice::BOOT_PAIR, 0x88CC, 32 * MB}, 0x89, 0x88CC, true, {0, 16 * MB}, 16 * MB},
      {"page-pair", {RomChoice::PAGE_PAIR, 0, 0}, 0x1C, 0x20, true, {0}, 8 * MB},
      {"page-pair:16m", {RomChoice::PAGE_PAIR, 0, 16 * MB}, 0x1C, 0x20, true, {0, 8 * MB}, 8 * MB},
  };
  for (const auto& e : cases) {
    SCOPED_TRACE(e.what);
    ChipBench bench;
    std::string error;
    auto placed = build_flash_rom(e.wanted, bench.clock, bench.sink(), error);
    // Stops here on a wrong count, because the loop indexes e.offsets by the position in placed.
    ASSERT_EQ(placed.size(), e.offsets.size()) << error;
    for (size_t i = 0; i < placed.size(); ++i) {
      FlashRomDevice& d = *placed[i].device;
      EXPECT_EQ(placed[i].offset, e.offsets[i]);
      // The device takes ROM space offsets itself, so its own base has to agree with the offset it
      // is placed at.
      EXPECT_EQ(d.base(), e.offsets[i]);
      EXPECT_EQ(d.size(), e.group_bytes);
      EXPECT_EQ(d.pair(), e.pair);
      // Each chip answers its codes at its own word 0 and 1.
      for (unsigned c = 0; c < d.chip_count(); ++c) {
        EXPECT_EQ(d.chip(c).info().manufacturer, e.manufacturer);
        EXPECT_EQ(d.chip(c).info().device, e.device);
      }
    }
  }
}

TEST(FlashRomBuilder, SizesAndCodesThatNoCartridgeCarriesAreRefused) {
  // The codes are known chips, but the combination is not offered: 0x8801 comes only in pairs, and
  // 12 MB is one and a half of the 8 MB page pairs.
  const FlashRomSpec refused[] = {
      {RomChoice::BUFFERED_PAIR, 0x17, 32 * MB},  // no second 0x17 pair is ever probed
      {RomChoice::BOOT_PAIR, 0x8896, 32 * MB},
      {RomChoice::BUFFERED, 0x8801, 0},
      {RomChoice::PAGE_PAIR, 0, 12 * MB},
  };
  for (const auto& wanted : refused) {
    ChipBench bench;
    std::string error;
    EXPECT_TRUE(build_flash_rom(wanted, bench.clock, bench.sink(), error).empty());
    EXPECT_FALSE(error.empty());
  }
}

// Offset 0x1FFFFFC is the low chip's halfword in the last four bytes of 32 MB. Divided by 4 it is
// word 0x7FFFFF, byte 0xFFFFFE of the chip, just below the middle of its 32 MB.
TEST(FlashRomBuilder, A32MegabyteK3PairKeepsTheLowHalfOfEachChip) {
  ChipBench bench;
  std::string error;
  auto placed = build_flash_rom({RomChoice::BUFFERED_PAIR, 0x8803, 0}, bench.clock, bench.sink(), error);
  ASSERT_EQ(placed.size(), 1u);
  FlashRomDevice& d = *placed[0].device;
  // The block comes up locked and would refuse the program, so it is unlocked first. These lock
  // bits are volatile and change at once, so no wait is needed before the program command.
  d.write16(0x1FFFFFC, 0x60);  // last block of the low chip's reachable half
  d.write16(0x1FFFFFC, 0xD0);
  d.write16(0x1FFFFFC, 0x40);
  d.write16(0x1FFFFFC, 0x1234);
  bench.wait_out();
  // Read array goes to offset 0 because that also belongs to the low chip. Offset 2 would reach
  // the high one and leave this chip answering status.
  d.write16(0, 0xFF);
  EXPECT_EQ(d.read16(0x1FFFFFC), 0x1234);
}

// The 1 MB chip fills the end of the 32 MB ROM space, from 0x1F00000 to 0x1FFFFFF. It is a single
// chip, so its word 1 is at byte offset 2, not 4 as in a pair.
TEST(FlashRomBuilder, LargeFlashSaveSitsAt31Megabytes) {
  ChipBench bench;
  auto placed = build_large_flash_save(bench.clock, bench.sink());
  EXPECT_EQ(placed.offset, 0x1F00000u);
  FlashRomDevice& d = *placed.device;
  EXPECT_EQ(d.size(), 0x100000u);
  d.write16(0x1F00000, 0x90);
  EXPECT_EQ(d.read16(0x1F00000), 0x00B0);
  EXPECT_EQ(d.read16(0x1F00002), 0x009F);
  // Unlock as the save's detection does, then status reads anywhere.
  d.write16(0x1FFFFFE, 0x60);
  d.write16(0x1FFFFFE, 0xD0);
  // 0x80 is ready with no error bit set, and it is read at an address no command was written to.
  EXPECT_EQ(d.read16(0x1F12340), 0x80);
  // The family's 0x60/0xDC is accepted and changes no lock bit.
  d.write16(0x1FFC000, 0x60);
  d.write16(0x1FFC000, 0xDC);
  // A set-up followed by an unknown second write would leave 0xB0, a command sequence error,
  // instead.
  EXPECT_EQ(d.read16(0x1FFC000), 0x80);
  // Chip offset 0xFC000, in one of the 8 KB blocks at the top. The status after the wait shows the
  // erase was accepted; a locked block would give 0xA2.
  d.write16(0x1FFC000, 0x20);
  d.write16(0x1FFC000, 0xD0);
  bench.wait_out();
  EXPECT_EQ(d.read16(0x1FFFFFE), 0x80);
  // Until this write the chip answers status, so the read below would give 0x80 and not the erased
  // data.
  d.write16(0x1FFFFFE, 0xFF);
  EXPECT_EQ(d.read16(0x1FFC000), 0xFFFF);
}
