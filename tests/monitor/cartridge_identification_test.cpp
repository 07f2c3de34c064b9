// The bring-up's identification (CMD_DETECT_SAVE, then CMD_IDENTIFY): the
// cartridge kind in cart_flags, and a cartridge that holds afterwards exactly
// what it held before, with its chips back to reading their arrays.
#include "cartridge_sim_fixture.h"

namespace monitor_test {
namespace {

class Identification_ : public CartridgeInSim {};

struct FlagsCase {
  const char* rom;
  const char* save;
  bool mapper;
  bool filled;  // the chips hold data; else as erased
  uint32_t flags;
};

TEST_F(Identification_, CartFlagsTellWhatTheMapperProbesSaw) {
  const FlagsCase cases[] = {
      // Plain cartridge with data: the ROM bank switch changes nothing.
      {"buffered-pair:0018", "sram32k", false, true, 0},
      {"buffered:0016", "sram64k", false, true, 0},
      // A blank start of ROM cannot tell.
      {"buffered-pair:0018", "sram32k", false, false, 1},
      // The mapper shows other ROM at bank 0x10.
      {"buffered-pair:0018:64m", "sram32k", true, true, 1},
      // The save-bank probe's write stays in bank 8: banked SRAM, or nothing
      // that a byte write changes.
      {"buffered-pair:0018:64m", "sram1m", true, true, 2},
      {"buffered-pair:0018", "flash:c209", false, true, 2},
      {"none", "none", false, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rom) + " / " + c.save + (c.mapper ? " / mapper" : "") + (c.filled ? "" : " / blank"));
    ASSERT_NO_FATAL_FAILURE(start_cart(c.rom, c.save, c.mapper));
    if (c.filled) fill_every_chip();
    bring_up();
    EXPECT_EQ(cart_flags(), c.flags);
  }
}

TEST_F(Identification_, SaveBankProbeWritesTheNextValueInBankEightAndPutsItBack) {
  ASSERT_NO_FATAL_FAILURE(start_cart("none", "sram1m", true));
  const auto before = fill_every_chip();
  detect_save();
  start_trace();
  identify();
  EXPECT_EQ(cart_flags(), 2u);
  const auto at_zero = values_written_to(0x0E000000);
  // Bank 8 starts 512 KB into the SRAM.
  const uint8_t b8 = before[0].bytes[0x80000];
  EXPECT_EQ(at_zero, (std::vector<uint32_t>{static_cast<uint8_t>(b8 + 1), b8}));
  EXPECT_EQ(values_written_to(0x0942468A), (std::vector<uint32_t>{0x0800, 0x0000, 0x0800, 0x0000}));
  EXPECT_TRUE(copy_every_chip() == before);
}

TEST_F(Identification_, MapperSetupComesFirst) {
  ASSERT_NO_FATAL_FAILURE(start_cart("none", "sram32k"));
  detect_save();
  start_trace();
  identify();
  const auto& a = trace().accesses();
  ASSERT_GT(a.size(), 1508u);
  EXPECT_EQ(a[1508].address, 0x09E2468Au);
  EXPECT_EQ(a[1508].value, 0x9413u);
}

TEST_F(Identification_, ChipThatNeverGetsReadyCannotHangIt) {
  // Without a mapper the ROM bank value 0x10 reaches the chip under the bank
  // register as a word-program command, and the monitor waits for that chip.
  ASSERT_NO_FATAL_FAILURE(start_cart("buffered-pair:0018", "sram32k"));
  fill_every_chip();
  detect_save();
  sim_->set_chips_never_ready(true);
  EXPECT_EQ(identify(), (Identification{3, 0x2000000, 0x40000}));
  expect_quiet();
}

// The mapper keeps its ROM bank while the monitor is replaced (by a program
// loaded and run in between): the next monitor starts with some other bank
// selected.
TEST_F(Identification_, RomBankLeftSelectedByAnEarlierMonitorDoesNotMislead) {
  const struct {
    const char* rom;
    const char* save;
    Identification expected;
  } cases[] = {{"boot-pair:88c5:32m", "sram1m", {8, 0x2000000, 0x20000}},
               {"buffered-pair:0018:64m", "eeprom8k", {3, 0x4000000, 0x40000}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rom);
    ASSERT_NO_FATAL_FAILURE(start_cart(c.rom, c.save, true));
    const auto before = fill_every_chip();
    ASSERT_NO_FATAL_FAILURE(call_monitor("target::select_rom_bank(unsigned short)", 0x400));
    detect_save();
    EXPECT_EQ(identify(), c.expected);
    // Where bank 0x400 holds ROM, the save detection's look for a large
    // flash save at 0x1F00000 reached it; it reads its array all the same.
    const auto expected = rom_bytes(before, 0x2000000 + 0x1F00000, 32);
    if (expected.empty()) continue;
    ASSERT_NO_FATAL_FAILURE(call_monitor("target::select_rom_bank(unsigned short)", 0x400));
    EXPECT_EQ(read_mem(0x09F00000, 32), expected);
  }
}

struct CartCase {
  const char* rom;
  const char* save;
  bool mapper;
};

// Every ROM configuration, each size, and every save memory.
const CartCase EVERY_CARTRIDGE[] = {
    {"buffered:0016", "sram32k", false},
    {"buffered:0017", "sram64k", false},
    {"buffered:0018", "flash:bfd4", false},
    {"buffered-pair:0016", "flash:c21c", false},
    {"buffered-pair:0017", "flash:321b", false},
    {"buffered-pair:0018", "flash:1f3d", false},
    {"buffered-pair:0018", "sram32k", false},
    {"buffered-pair:0018:64m", "sram1m", true},
    {"buffered-pair:0018:128m", "sram256k", true},
    {"buffered-pair:0018:128m", "sram1m", true},
    {"buffered-pair:8801", "flash:c209", false},
    {"buffered-pair:8801:32m", "flash:6213", false},
    {"buffered-pair:8802", "eeprom8k", false},
    {"buffered-pair:8802:64m", "sram1m", true},
    {"buffered-pair:8802:128m", "sram1m", true},
    {"buffered-pair:8803", "eeprom512", false},
    {"top-boot", "eeprom512", false},
    {"jedec:22da", "eeprom8k", false},
    {"jedec:22c4", "sram32k", false},
    {"bottom-boot", "flash8m", false},
    {"boot-pair:8896", "sram32k", false},
    {"boot-pair:8896:16m", "flash8m", false},
    {"boot-pair:8897", "sram64k", false},
    {"boot-pair:88c4", "sram32k", false},
    {"boot-pair:88c4:16m", "sram32k", false},
    {"boot-pair:88c5:32m", "eeprom8k", false},
    {"boot-pair:88cc", "sram32k", false},
    {"boot-pair:88cd:32m", "sram32k", false},
    {"page-pair", "sram32k", false},
    {"page-pair:16m", "eeprom512", false},
    {"none", "sram256k", true},
    {"none", "none", false},
    // Where no EEPROM answers, its streams reach the top of a 32 MB ROM.
    {"buffered-pair:0018", "none", false},
};

TEST_F(Identification_, ChangesNothingAndLeavesEveryChipReadingItsArray) {
  for (const auto& c : EVERY_CARTRIDGE) {
    SCOPED_TRACE(std::string(c.rom) + " / " + c.save + (c.mapper ? " / mapper" : ""));
    ASSERT_NO_FATAL_FAILURE(start_cart(c.rom, c.save, c.mapper));
    const auto before = fill_every_chip();
    bring_up();
    EXPECT_TRUE(copy_every_chip() == before) << "the identification changed what the cartridge holds";

    // Each 8 MB of the ROM reads its data through the window, in every bank.
    const uint32_t extent = sim_->cartridge().rom_extent();
    for (uint32_t bank = 0; bank * 0x2000000u < extent; ++bank) {
      if (bank != 0) {
        ASSERT_NO_FATAL_FAILURE(call_monitor("target::select_rom_bank(unsigned short)", bank * 0x400));
      }
      for (uint32_t o = 0; o < 0x2000000 && bank * 0x2000000u + o < extent; o += 0x800000) {
        const auto expected = rom_bytes(before, bank * 0x2000000u + o, 32);
        if (expected.empty()) continue;  // no chip there
        EXPECT_EQ(read_mem(0x08000000 + o, 32), expected) << "at ROM offset 0x" << std::hex << bank * 0x2000000u + o;
      }
    }
    expect_quiet();
  }
}

}  // namespace
}  // namespace monitor_test
