/*
 * Drives the target into stops and resets and checks what it reports afterwards. The fault cases
 * poke a selector at 0x02030000 after boot and before the first run, since the one test program
 * picks its misdeed by that word, then check the state, the stop reason and the log, and boot
 * another program on the same machine. The last two tests cover registers that are stored but not
 * modelled, and a power cycle that has to reach the cartridge too.
 */
#include "machine_fixture.h"

namespace tethrasim::test {
namespace {

struct FaultCase {
  uint32_t selector;
  TargetState state;
  const char* message;  // part of the stop reason
  bool strict = false;  // where the hardware goes on (the open bus), only strict mode stops
};

class Faults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Faults, StopTheTargetAndSayWhatAndWhere) {
  const FaultCase& c = GetParam();
  BootedMachine t("faults");
  // Despite its name, this switch also decides what unmapped accesses do: selectors 0 and 1 fault
  // only with it on.
  t.machine.set_strict_alignment(c.strict);
  ASSERT_TRUE(t.machine.poke(0x02030000, &c.selector, 4));
  ASSERT_EQ(t.run_until_idle(), RunResult::STOPPED);
  EXPECT_EQ(t.machine.state(), c.state);
  EXPECT_FALSE(t.machine.alive());
  // May refer to the machine's own string, so every check of it comes before the reboot below.
  const std::string& why = t.machine.stop_reason();
  EXPECT_NE(why.find(c.message), std::string::npos) << why;
  EXPECT_NE(why.find("PC"), std::string::npos) << why;
  ASSERT_FALSE(t.machine.log_lines().empty());
  EXPECT_EQ(t.machine.log_lines().back(), why);
  EXPECT_EQ(t.machine.run(1000).result, RunResult::STOPPED);

  // The cable's next boot brings the target back.
  auto echo = load_fixture("serial_echo");
  t.machine.boot(echo.data(), echo.size());
  EXPECT_TRUE(t.machine.alive());
  EXPECT_EQ(t.run_until_idle(), RunResult::WAITING_ON_SERIAL);
  // The reply shows that the new program ran far enough to load a word and arm the port.
  EXPECT_EQ(t.machine.clock_transfer(0), 0x5555AAAAu);
}

// Selector 5 is a plain halt: it expects HALTED, not FAULTED, but must pass the same checks, PC in
// the reason and reboot included.
INSTANTIATE_TEST_SUITE_P(
    Machine, Faults,
    ::testing::Values(FaultCase{0, TargetState::FAULTED, "read from unmapped memory at 0x01000000 (4 bytes)", true},
                      FaultCase{1, TargetState::FAULTED, "write to unmapped memory at 0x10000000 (4 bytes)", true},
                      FaultCase{2, TargetState::FAULTED, "undefined instruction"},
                      FaultCase{3, TargetState::FAULTED, "jump into the firmware at PC 0x00000100"},
                      FaultCase{4, TargetState::FAULTED, "unknown firmware call 42"},
                      FaultCase{5, TargetState::HALTED, "halt"},
                      FaultCase{6, TargetState::FAULTED, "start timing 2 (not immediate) is not modelled"},
                      FaultCase{7, TargetState::FAULTED, "write to the firmware area at 0x00000100 (4 bytes)"}));

class PowerCountingSave : public SaveWindowDevice {
 public:
  int power_ons = 0;
  uint8_t read8(uint32_t) override { return 0xFF; }
  void write8(uint32_t, uint8_t) override {}
  void power_on() override { power_ons++; }
  uint8_t* contents() override { return nullptr; }
  uint32_t size() const override { return 0; }
};

TEST(Machine, UnmodelledIoRegistersKeepWhatIsWrittenAndAreLoggedOnce) {
  BootedMachine t("faults");
  const uint32_t selector = 8;
  ASSERT_TRUE(t.machine.poke(0x02030000, &selector, 4));
  ASSERT_EQ(t.run_until_idle(), RunResult::STOPPED);
  ASSERT_EQ(t.machine.state(), TargetState::HALTED) << t.machine.stop_reason();
  EXPECT_EQ(t.machine.peek32(0x02030004), 0x5678u);
  // Counted, not just found: a line for each access would give 2 or more.
  int mentions = 0;
  for (const auto& line : t.machine.log_lines())
    if (line.find("0x04000080") != std::string::npos && line.find("not modelled") != std::string::npos) mentions++;
  EXPECT_EQ(mentions, 1);
}

TEST(Machine, PowerOnResetsEverythingAndWaitsForBoot) {
  BootedMachine t("serial_echo");
  auto save = std::make_unique<PowerCountingSave>();
  // The cartridge takes ownership below; this pointer is good only while the save stays installed.
  PowerCountingSave* chip = save.get();
  t.cart.set_save(std::move(save));
  // Set to a non-zero value so that the 0 read after power-on proves a reset.
  t.cart.set_wait_control(0x0314);
  // Leaves a transfer armed, which power-on must then drop.
  ASSERT_EQ(t.run_until_idle(), RunResult::WAITING_ON_SERIAL);
  uint64_t starts = t.machine.start_count();
  t.machine.power_on();
  EXPECT_TRUE(t.machine.waiting_for_boot());
  EXPECT_FALSE(t.machine.alive());
  EXPECT_FALSE(t.machine.transfer_armed());
  EXPECT_EQ(t.machine.start_count(), starts + 1);
  EXPECT_EQ(t.machine.peek32(0x02000000), 0u);
  EXPECT_EQ(t.machine.run(1000).result, RunResult::STOPPED);
  // The cartridge loses power with the console.
  EXPECT_EQ(chip->power_ons, 1);
  EXPECT_EQ(t.cart.wait_control(), 0u);
}

}  // namespace
}  // namespace tethrasim::test
