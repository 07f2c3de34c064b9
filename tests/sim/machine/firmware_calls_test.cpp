#include "machine_fixture.h"

namespace tethrasim::test {
namespace {

constexpr uint32_t STATE = 0x02030000;

TEST(FirmwareCalls, SoftRestartWithANonZeroFlagStartsAgainInRam) {
  BootedMachine t("restart");
  uint8_t flag = 1;
  t.machine.poke(STATE + 4, &flag, 1);
  uint64_t starts = t.machine.start_count();

  ASSERT_EQ(t.run_until_idle(), RunResult::STOPPED);
  ASSERT_EQ(t.machine.state(), TargetState::HALTED) << t.machine.stop_reason();
  EXPECT_EQ(t.machine.peek32(STATE), 2u);  // started twice, at 0x02000000
  EXPECT_EQ(t.machine.start_count(), starts + 1);
  EXPECT_EQ(t.machine.peek32(STATE + 0x10), 0u);            // r1-r12 cleared
  EXPECT_EQ(t.machine.peek32(STATE + 0x14), 0x03007F00u);   // system stack
  EXPECT_EQ(t.machine.peek32(STATE + 0x18) & 0xFF, 0x1Fu);  // system mode, IRQ and FIQ enabled, ARM
  EXPECT_EQ(t.machine.peek32(STATE + 0x1C), 0x03007FE0u);   // supervisor stack
  EXPECT_EQ(t.machine.peek32(STATE + 0x20), 0x03007FA0u);   // interrupt stack
  EXPECT_EQ(t.machine.peek32(STATE + 0x24), 0u);            // 0x03007E00.. zero-filled
  EXPECT_EQ(t.machine.peek32(0x03007FF8), 0u);              // the flag itself too
}

TEST(FirmwareCalls, SoftRestartWithFlagZeroGoesToTheCartridge) {
  BootedMachine t("restart");
  uint64_t starts = t.machine.start_count();
  ASSERT_EQ(t.run_until_idle(), RunResult::STOPPED);
  EXPECT_EQ(t.machine.peek32(STATE), 1u);
  EXPECT_EQ(t.machine.start_count(), starts + 1);
  // No cartridge: the open bus is not run; the target stops, saying where.
  EXPECT_EQ(t.machine.state(), TargetState::FAULTED);
  EXPECT_EQ(t.machine.pc(), 0x08000000u);
  EXPECT_NE(t.machine.stop_reason().find("0x08000000"), std::string::npos) << t.machine.stop_reason();
  EXPECT_FALSE(t.machine.alive());
}

TEST(FirmwareCalls, RegisterRamResetClearsWhatItsFlagsSelect) {
  BootedMachine t("ram_reset");
  auto fill = [&](uint32_t address) {
    uint32_t marker = 0xA5A5A5A5;
    ASSERT_TRUE(t.machine.poke(address, &marker, 4));
  };
  for (uint32_t a : {0x02030000u, 0x03000000u, 0x03007DFCu, 0x03007E00u, 0x03007FFCu, 0x05000000u, 0x050003FCu,
                     0x06000000u, 0x06017FFCu, 0x07000000u, 0x070003FCu})
    fill(a);
  ASSERT_EQ(t.run_until_idle(), RunResult::STOPPED);
  ASSERT_EQ(t.machine.state(), TargetState::HALTED) << t.machine.stop_reason();

  EXPECT_EQ(t.machine.peek32(0x02030000), 0xA5A5A5A5u);  // bit 0 not given: RAM at 0x02000000 kept
  for (uint32_t a :
       {0x03000000u, 0x03007DFCu, 0x05000000u, 0x050003FCu, 0x06000000u, 0x06017FFCu, 0x07000000u, 0x070003FCu})
    EXPECT_EQ(t.machine.peek32(a), 0u) << std::hex << a;
  EXPECT_EQ(t.machine.peek32(0x03007E00), 0xA5A5A5A5u);  // the firmware's area is never touched
  EXPECT_EQ(t.machine.peek32(0x03007FFC), 0xA5A5A5A5u);
  EXPECT_EQ(t.machine.io_register(0x000), 0x0080u);  // display blanked
  EXPECT_EQ(t.machine.io_register(0x134), 0x8000u);  // serial port back in general-purpose mode
}

TEST(FirmwareCalls, HaltWithNoInterruptSourceLeavesTheTargetNotAlive) {
  BootedMachine t("ram_reset");
  ASSERT_EQ(t.run_until_idle(), RunResult::STOPPED);
  EXPECT_EQ(t.machine.state(), TargetState::HALTED);
  EXPECT_FALSE(t.machine.alive());
  EXPECT_NE(t.machine.stop_reason().find("no interrupt source enabled"), std::string::npos);
  // A halted target stays halted.
  EXPECT_EQ(t.machine.run(1000).result, RunResult::STOPPED);
}

}  // namespace
}  // namespace tethrasim::test
