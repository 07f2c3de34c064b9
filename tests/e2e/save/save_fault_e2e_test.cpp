// A save write that the chips do not take is never reported written.
#include "save_e2e.h"

namespace {

TEST_F(SaveDaemonTest, AChipThatNeverGetsReadyEndsTheWriteWithItsOffset) {
  ASSERT_NO_FATAL_FAILURE(start_save("flash:c209"));
  write_bytes(root + "/in.bin", random_bytes(0x20000, 3));
  ASSERT_EQ(slotio("SR '" + root + "/warm-up.bin' 0 0x1000").status, 0);
  ASSERT_EQ(sim("inject chip-never-ready").status, 0);
  const CommandResult r = slotio("SW '" + root + "/in.bin' 0x4000 0x2000");
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.out.find("0x2000 bytes writeing.\nW\nError: the save memory did not take the data at offset 0x4000.\n"),
            std::string::npos)
      << r.out;
  ASSERT_EQ(sim("inject chip-ready").status, 0);
  // The monitor goes on: the next run writes.
  const CommandResult next = slotio("SW '" + root + "/in.bin'");
  EXPECT_EQ(next.status, 0) << next.out;
}

}  // namespace
