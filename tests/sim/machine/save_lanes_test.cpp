// The save window's 8-bit bus under misaligned halfword and word accesses.
#include "cart/sram.h"
#include "machine_fixture.h"

namespace tethrasim::test {
namespace {

TEST(SaveWindowLanes, AMisalignedStoreChangesOneByteAndALoadReadsOne) {
  BootedMachine t("save_lanes");
  auto sram = std::make_unique<Sram>(0x8000);
  uint8_t* bytes = sram->contents();
  for (uint32_t i = 0; i < 0x100; ++i) bytes[i] = static_cast<uint8_t>(0xE0 ^ i);
  bytes[0x41] = 0x5A;
  bytes[0x52] = 0xC3;
  bytes[0x71] = 0x96;
  t.cart.set_save(std::move(sram));
  const std::vector<uint8_t> before(bytes, bytes + 0x100);
  ASSERT_EQ(t.run_until_idle(), RunResult::STOPPED);
  ASSERT_EQ(t.machine.state(), TargetState::HALTED) << t.machine.stop_reason();

  // The one byte each store writes: the lane of its address on the bus.
  std::vector<uint8_t> expected = before;
  expected[0x01] = 0xAA;  // halfword: lane 1 is its high byte
  expected[0x33] = 0xAA;  // lane 3: the high byte again
  expected[0x12] = 0x33;  // word: lane 2
  expected[0x23] = 0x44;  // lane 3
  expected[0x60] = 0xBB;  // aligned halfword: lane 0
  for (uint32_t i = 0; i < 0x100; ++i) EXPECT_EQ(bytes[i], expected[i]) << "save byte 0x" << std::hex << i;
  EXPECT_EQ(t.machine.peek32(0x02030000), 0x5A5Au);      // the byte at 0x41 on both lanes the halfword has
  EXPECT_EQ(t.machine.peek32(0x02030004), 0xC3C3C3C3u);  // the byte at 0x52 on all four
  EXPECT_EQ(t.machine.peek32(0x02030008), 0x96969696u);
}

}  // namespace
}  // namespace tethrasim::test
