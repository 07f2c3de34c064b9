// Programs that wait for the display and the timers, on the virtual clock.
#include "machine_fixture.h"

namespace tethrasim::test {
namespace {

constexpr uint32_t RESULTS = 0x02030000;

// Three frames are 842,688 cycles; the wait loop sees the blank start within
// a few of its iterations, and the time scale of the chips has nothing to do with it.
class VblankWait : public ::testing::TestWithParam<double> {};

TEST_P(VblankWait, CountsFramesAgainstTheClock) {
  BootedMachine t("vblank_wait");
  t.cart.clock().set_time_scale(GetParam());
  const uint64_t started = t.cart.clock().now();
  ASSERT_EQ(t.run_until_idle(20'000'000), RunResult::STOPPED);
  ASSERT_EQ(t.machine.state(), TargetState::HALTED) << t.machine.stop_reason();
  const uint32_t first = t.machine.peek32(RESULTS), last = t.machine.peek32(RESULTS + 4);
  EXPECT_NEAR(static_cast<double>(last - first), 842688.0, 64.0);
  EXPECT_EQ(t.machine.peek32(RESULTS + 8) & 7, 1u);  // DISPSTAT: in V-blank, not H-blank
  EXPECT_EQ(t.machine.peek32(RESULTS + 12), 160u);   // VCOUNT
  // The first blank starts at cycle 197,120 of the scan; the last three frames later.
  EXPECT_GE(t.cart.clock().now() - started, 197120u + 842688);
  EXPECT_LT(t.cart.clock().now() - started, 197120u + 842688 + 1232);
}

INSTANTIATE_TEST_SUITE_P(Machine, VblankWait, ::testing::Values(1.0, 0.01));

TEST(Interrupts, VblankHandlerCountsFramesWhileTheProgramSleeps) {
  BootedMachine t("vblank_irq");
  ASSERT_EQ(t.run_until_idle(), RunResult::STOPPED);
  ASSERT_EQ(t.machine.state(), TargetState::HALTED) << t.machine.stop_reason();
  EXPECT_EQ(t.machine.peek32(RESULTS + 4), 5u);  // after five halts
  EXPECT_EQ(t.machine.peek32(RESULTS + 8), 8u);  // and three V-blank waits from Thumb code
  EXPECT_EQ(t.machine.peek32(RESULTS + 12), 0x44444444u);
  EXPECT_EQ(t.machine.peek32(RESULTS + 16), 0u);
  EXPECT_EQ(t.machine.interrupts_taken(), 8u);
  // A halted CPU costs no cycles: the clock moved from blank to blank, and
  // the program ended a few instructions after the eighth began.
  const uint64_t eighth_blank = 7 * 280896 + 160 * 1232;
  EXPECT_GE(t.cart.clock().now(), eighth_blank);
  EXPECT_LT(t.cart.clock().now(), eighth_blank + 1232);
  EXPECT_EQ(t.machine.peek32(0x03007FF8) & 1, 0u);  // the waits took their flag
}

TEST(Interrupts, TimerCascadeOverflowsAtItsCycle) {
  BootedMachine t("timer_cascade");
  ASSERT_EQ(t.run_until_idle(), RunResult::STOPPED);
  ASSERT_EQ(t.machine.state(), TargetState::HALTED) << t.machine.stop_reason();
  EXPECT_EQ(t.machine.peek32(RESULTS + 12), 1u);
  // 3 overflows of timer 0 at 4 x 64 cycles each: cycle 768 after the start,
  // seen by the handler a few instructions later.
  const uint32_t seen = t.machine.peek32(RESULTS);
  EXPECT_GE(seen, 768u);
  EXPECT_LT(seen, 768u + 256);
  EXPECT_EQ(t.machine.peek32(RESULTS + 4), 0xFFFDu);  // timer 1 reloaded
  EXPECT_EQ(t.machine.peek32(RESULTS + 8), 0x0010u);  // IF: timer 1 only
}

TEST(Interrupts, HaltWithAnInterruptEnabledButNoneComingPassesTime) {
  BootedMachine t("faults");
  const uint32_t selector = 9;  // IE: V-blank, IME, halt; DISPSTAT never asks for it
  ASSERT_TRUE(t.machine.poke(0x02030000, &selector, 4));
  const RunOutcome o = t.machine.run(1'000'000);
  EXPECT_EQ(o.result, RunResult::BUDGET_SPENT);
  EXPECT_EQ(o.executed, 1'000'000u);
  EXPECT_TRUE(t.machine.halted());
  EXPECT_TRUE(t.machine.alive());
  EXPECT_FALSE(t.machine.transfer_armed());
  EXPECT_GE(t.cart.clock().now(), 999'000u);
}

TEST(Keypad, KeysHeldThroughTheApiWakeTheProgramThroughTheKeyInterrupt) {
  BootedMachine t("keys");
  EXPECT_EQ(t.machine.io_register(0x130), 0x03FFu);  // nothing held
  EXPECT_EQ(t.machine.run(100'000).result, RunResult::BUDGET_SPENT);
  EXPECT_TRUE(t.machine.halted());
  t.machine.set_keys(0x0002);  // B: not one the program asked for
  EXPECT_EQ(t.machine.run(100'000).result, RunResult::BUDGET_SPENT);
  EXPECT_EQ(t.machine.peek32(RESULTS), 0u);
  t.machine.set_keys(0x0009);  // A and START
  ASSERT_EQ(t.run_until_idle(), RunResult::STOPPED);
  ASSERT_EQ(t.machine.state(), TargetState::HALTED) << t.machine.stop_reason();
  EXPECT_EQ(t.machine.peek32(RESULTS), 1u);
  EXPECT_EQ(t.machine.peek32(RESULTS + 4), 0x03F6u);  // A and START read 0
  EXPECT_EQ(t.machine.peek32(RESULTS + 8), 0x03F6u);
  EXPECT_EQ(t.machine.keys_held(), 0x0009u);
}

TEST(Keypad, KeyNames) {
  uint16_t keys = 0;
  std::string error;
  ASSERT_TRUE(parse_key_names({"a", "B", "select", "START", "Right", "left", "up", "down", "r", "L"}, keys, error));
  EXPECT_EQ(keys, 0x03FFu);
  ASSERT_TRUE(parse_key_names({"none"}, keys, error));
  EXPECT_EQ(keys, 0u);
  ASSERT_TRUE(parse_key_names({}, keys, error));
  EXPECT_EQ(keys, 0u);
  EXPECT_FALSE(parse_key_names({"A", "X"}, keys, error));
  EXPECT_EQ(key_names(0x0108), "START R");
  EXPECT_EQ(key_names(0), "none");
}

}  // namespace
}  // namespace tethrasim::test
