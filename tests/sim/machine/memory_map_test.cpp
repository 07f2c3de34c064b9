// The address space as the hardware decodes it, seen by a program.
#include "machine_fixture.h"

namespace tethrasim::test {
namespace {

TEST(MemoryDecoding, MirrorsByteStoresAndTheOpenBus) {
  BootedMachine t("memory_map");
  ASSERT_EQ(t.run_until_idle(), RunResult::STOPPED);
  ASSERT_EQ(t.machine.state(), TargetState::HALTED) << t.machine.stop_reason();
  const struct {
    uint32_t check, value;
    const char* what;
  } expected[] = {
      {0, 0x11223344, "256 KB RAM through its mirror"},
      {1, 0x55667788, "32 KB RAM through its mirror"},
      {2, 0x7C1F, "palette through its mirror"},
      {3, 0xCAFEF00D, "video RAM's 128 KB mirror"},
      {4, 0x0BADBEEF, "video RAM's mirror every 128 KB"},
      {5, 0xABAB, "a byte store to video RAM fills its halfword"},
      {6, 0xCDCD, "a byte store to the palette fills its halfword"},
      {7, 0x12345678, "a byte store to OAM is dropped"},
      {8, 0xAAAAAAAA, "a byte store to the sprite part of video RAM is dropped"},
      {11, 0, ""},
      {13, 0x11223344, "the program went on past the unmapped accesses"},
  };
  for (const auto& e : expected) EXPECT_EQ(t.machine.peek32(0x02030000 + 4 * e.check), e.value) << e.what;
  // The open bus: the instruction the CPU prefetched, two after the read.
  EXPECT_EQ(t.machine.peek32(0x02030000 + 36), t.machine.peek32(0x02030000 + 40));
  EXPECT_NE(t.machine.peek32(0x02030000 + 36), 0u);
  int logged = 0;
  for (const auto& line : t.machine.log_lines())
    if (line.find("unmapped memory at 0x") != std::string::npos) logged++;
  EXPECT_EQ(logged, 3);  // once per 64 KB: 0x01000000, 0x10000000 (the store, then the read), 0x04000402
  // The host's view of the same memory.
  EXPECT_EQ(t.machine.peek16(0x06000010), 0xABABu);
  EXPECT_EQ(t.machine.peek32(0x06010000), 0xCAFEF00Du);
}

}  // namespace
}  // namespace tethrasim::test
