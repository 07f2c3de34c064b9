// Strict alignment: a misaligned halfword or word access stops the target
// with one line that names it; aligned code of every form runs clean.
#include "machine_fixture.h"

namespace tethrasim::test {
namespace {

constexpr uint32_t SELECTOR = 0x02030000;

BootedMachine& select(BootedMachine& t, uint32_t selector) {
  EXPECT_TRUE(t.machine.poke(SELECTOR, &selector, 4));
  return t;
}

struct MisalignedCase {
  uint32_t selector;
  const char* line;
  uint64_t accesses;  // misaligned accesses the instruction made
};

class StrictAlignment : public ::testing::TestWithParam<MisalignedCase> {};

TEST_P(StrictAlignment, AMisalignedAccessStopsTheTargetAtTheNextBlock) {
  const MisalignedCase& c = GetParam();
  BootedMachine t("alignment");
  t.machine.set_strict_alignment(true);
  select(t, c.selector);
  ASSERT_EQ(t.run_until_idle(), RunResult::STOPPED);
  EXPECT_EQ(t.machine.state(), TargetState::FAULTED);
  EXPECT_EQ(t.machine.stop_reason(), c.line);
  ASSERT_FALSE(t.machine.log_lines().empty());
  EXPECT_EQ(t.machine.log_lines().back(), c.line);
  EXPECT_EQ(t.machine.misaligned_accesses(), c.accesses);
  EXPECT_EQ(t.machine.reg(7), 0u) << "the block after the access ran";
}

INSTANTIATE_TEST_SUITE_P(
    Machine, StrictAlignment,
    ::testing::Values(MisalignedCase{1, "misaligned read at 0x02020001 (4 bytes) at PC 0x02000108", 1},
                      // A firmware restart later in the same block does not bring the target back.
                      MisalignedCase{2, "misaligned write at 0x02020003 (2 bytes) at PC 0x02000208", 1},
                      // One access per register; the first one is named.
                      MisalignedCase{3, "misaligned read at 0x02020002 (4 bytes) at PC 0x02000308", 3},
                      MisalignedCase{4, "misaligned read at 0x02020001 (2 bytes) at PC 0x0200040C", 1},
                      // A device access counts once, not once per piece Unicorn splits it into.
                      MisalignedCase{5, "misaligned read at 0x08000001 (2 bytes) at PC 0x02000508", 1}));

TEST(StrictAlignmentClean, AnAlignedProgramOfEveryFormRunsToItsEnd) {
  BootedMachine t("alignment");
  t.machine.set_strict_alignment(true);
  select(t, 0);
  ASSERT_EQ(t.run_until_idle(), RunResult::STOPPED);
  EXPECT_EQ(t.machine.state(), TargetState::HALTED) << t.machine.stop_reason();
  // The halt at the end of the Thumb half.
  EXPECT_EQ(t.machine.stop_reason().rfind("halt (firmware call 2) at PC 0x020000AE", 0), 0u) << t.machine.stop_reason();
  EXPECT_EQ(t.machine.misaligned_accesses(), 0u);
}

TEST(StrictAlignmentClean, IsOffByDefault) {
  BootedMachine t("alignment");
  EXPECT_FALSE(t.machine.strict_alignment());
  select(t, 1);
  EXPECT_EQ(t.machine.run(10'000).result, RunResult::BUDGET_SPENT);
  EXPECT_TRUE(t.machine.alive()) << t.machine.stop_reason();
  EXPECT_EQ(t.machine.reg(7), 1u);
}

// Code translated before the switch is translated again with the hooks' calls.
TEST(StrictAlignmentClean, SwitchedOnBetweenRunsItCatchesCodeThatAlreadyRan) {
  Cartridge cart;
  Machine m(cart);
  const uint32_t loop[] = {
      0xE59F1004,  // ldr r1, [pc, #4]
      0xE5910000,  // ldr r0, [r1]
      0xEAFFFFFD,  // b back to the load
      0x02020001,
  };
  m.boot(reinterpret_cast<const uint8_t*>(loop), sizeof loop);
  ASSERT_EQ(m.run(1000).result, RunResult::BUDGET_SPENT);
  m.set_strict_alignment(true);
  EXPECT_EQ(m.run(1000).result, RunResult::STOPPED);
  EXPECT_EQ(m.stop_reason(), "misaligned read at 0x02020001 (4 bytes) at PC 0x02000004");
}

}  // namespace
}  // namespace tethrasim::test
