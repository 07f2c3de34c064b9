// The mapper takes one register write directly after the complete unlock
// sequence, with any repeat count per run; banked SRAM follows its save bank.
#include <gtest/gtest.h>

#include <utility>

#include "cart/chips/banked_sram.h"
#include "cart/chips/cart_mapper.h"

using namespace tethrasim;

namespace {

struct UnlockRun {
  uint32_t address;  // as the target writes it
  uint16_t value;
  int times;
};

const std::vector<UnlockRun> UNLOCK = {
    {0x0930ECA8, 0x5354, 1},   {0x0802468A, 0x1234, 500}, {0x0800ECA8, 0x5354, 1}, {0x0802468A, 0x5354, 1},
    {0x0802468A, 0x5678, 500}, {0x0930ECA8, 0x5354, 1},   {0x0802468A, 0x5354, 1}, {0x08ECA800, 0x5678, 1},
    {0x080268A0, 0x1234, 1},   {0x0802468A, 0xABCD, 500}, {0x0930ECA8, 0x5354, 1},
};

// Window offsets as the bus hands them over; false if any unlock write was taken.
bool play(CartMapper& m, const std::vector<UnlockRun>& runs, int times_override = 0) {
  bool taken = false;
  for (const auto& r : runs)
    for (int i = 0; i < (times_override ? times_override : r.times); ++i)
      taken |= m.take_write(r.address & 0x1FFFFFF, r.value);
  return !taken;
}

}  // namespace

TEST(Mapper, TakesOneRegisterWriteAfterTheUnlockSequence) {
  CartMapper m;
  EXPECT_TRUE(play(m, UNLOCK));  // the unlock writes themselves reach the chips
  EXPECT_TRUE(m.take_write(0x096B592E & 0x1FFFFFF, 0x0400));
  EXPECT_EQ(m.rom_bank_base(), 0x2000000u);
  EXPECT_FALSE(m.take_write(0x096B592E & 0x1FFFFFF, 0x0800));  // only one per sequence
  EXPECT_EQ(m.rom_bank_base(), 0x2000000u);

  for (int times : {1, 3}) {  // any repeat count of at least one
    EXPECT_TRUE(play(m, UNLOCK, times));
    EXPECT_TRUE(m.take_write(0x1E2468A, 0x9413));
    EXPECT_EQ(m.setup_value(), 0x9413);
  }
  EXPECT_TRUE(play(m, UNLOCK));
  EXPECT_TRUE(m.take_write(0x096B592E & 0x1FFFFFF, 0x0C00));
  EXPECT_EQ(m.rom_bank_base(), 0x6000000u);  // 96 MB
  EXPECT_TRUE(play(m, UNLOCK));
  EXPECT_TRUE(m.take_write(0x096B592E & 0x1FFFFFF, 0x0010));
  EXPECT_EQ(m.rom_bank_base(), 0x80000u);
}

TEST(Mapper, RefusesASequenceWithAWrongAddressOrValue) {
  struct Case {
    const char* what;
    size_t run;
    UnlockRun replacement;
  };
  const Case cases[] = {
      {"wrong value in run 2", 1, {0x0802468A, 0x1235, 500}},
      {"wrong address in run 8", 7, {0x08ECA802, 0x5678, 1}},
      {"run 9 left out", 8, {0x0802468A, 0xABCD, 1}},
      {"wrong last run", 10, {0x0930ECA8, 0x5355, 1}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    CartMapper m;
    auto runs = UNLOCK;
    runs[k.run] = k.replacement;
    play(m, runs);
    EXPECT_FALSE(m.take_write(0x096B592E & 0x1FFFFFF, 0x0400));
    EXPECT_EQ(m.rom_bank_base(), 0u);
  }
  CartMapper m;
  EXPECT_FALSE(m.take_write(0x096B592E & 0x1FFFFFF, 0x0400));  // no sequence at all
  play(m, UNLOCK);
  m.take_write(0x00001000, 0x00FF);  // something else between sequence and register
  EXPECT_FALSE(m.take_write(0x096B592E & 0x1FFFFFF, 0x0400));
  // A broken sequence does not spoil the next one.
  play(m, UNLOCK);
  EXPECT_TRUE(m.take_write(0x0942468A & 0x1FFFFFF, 0x0003));
}

TEST(Mapper, SaveBankSelectsSixtyFourKilobytesOfBankedSram) {
  CartMapper m;
  BankedSram one_mb(0x100000, m), quarter_mb(0x40000, m);
  auto select = [&](uint16_t value) {
    play(m, UNLOCK);
    ASSERT_TRUE(m.take_write(0x142468A, value));
  };
  // Bank n is written as (n AND 7) OR ((n AND 8) << 8).
  const std::pair<uint16_t, uint32_t> banks[] = {{0x0801, 9}, {0x0007, 7}, {0x0002, 2}, {0x0800, 8}, {0, 0}};
  for (const auto& [value, bank] : banks) {
    select(value);
    EXPECT_EQ(m.save_bank(), bank);
    one_mb.write8(0x1234, static_cast<uint8_t>(0xA0 + bank));
    quarter_mb.write8(0x1234, static_cast<uint8_t>(0xA0 + bank));
  }
  EXPECT_EQ(one_mb.contents()[9 * 0x10000 + 0x1234], 0xA9);
  EXPECT_EQ(one_mb.contents()[8 * 0x10000 + 0x1234], 0xA8);
  EXPECT_EQ(one_mb.contents()[0x1234], 0xA0);
  // A 256 KB part has four banks: bank 8 is bank 0 to it, 9 is 1, 7 is 3.
  EXPECT_EQ(quarter_mb.contents()[1 * 0x10000 + 0x1234], 0xA9);
  EXPECT_EQ(quarter_mb.contents()[3 * 0x10000 + 0x1234], 0xA7);
  EXPECT_EQ(quarter_mb.contents()[0x1234], 0xA0);
  select(0x0800);
  EXPECT_EQ(one_mb.read8(0x1234), 0xA8);
  EXPECT_EQ(quarter_mb.read8(0x1234), 0xA0);
}
