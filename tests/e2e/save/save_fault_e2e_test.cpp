// A save write that the chips do not take is never reported written.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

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

namespace {

// The cable goes away in the middle of a write: every sector the write had not
// reached keeps what it held, and the next run finds its way back and works.
TEST_F(SaveDaemonTest, ACableThatDropsMidWriteLeavesTheRestOfTheSaveAndTheNextRunWorks) {
  const auto old = random_bytes(0x20000, 5);
  write_bytes(save_file(), old);
  ASSERT_NO_FATAL_FAILURE(start_save("flash:c209"));
  const auto data = random_bytes(0x20000, 6);
  write_bytes(root + "/in.bin", data);
  const std::string out = root + "/sw.txt", status = root + "/sw.status";
  std::system(("sh -c \"XDG_RUNTIME_DIR='" + root + "' " + SLOTIO + " SW '" + root + "/in.bin' > '" + out +
               "'; echo \\$? > '" + status + "'\" &")
                  .c_str());
  auto chunks_sent = [&] {
    const std::string text = read_file(out);
    return std::count(text.begin(), text.end(), 'W');
  };
  for (int i = 0; i < 3000 && chunks_sent() < 6; ++i) usleep(1000);
  ASSERT_GE(chunks_sent(), 6) << read_file(out);
  ASSERT_EQ(sim("inject drop-connection").status, 0);
  for (int i = 0; i < 30000 && read_file(status).empty(); ++i) usleep(1000);
  EXPECT_EQ(read_file(status), "255\n") << read_file(out);
  const auto sent = static_cast<uint32_t>(chunks_sent());
  ASSERT_LT(sent, 32u) << "the write ended before the cable dropped";

  const CommandResult next = slotio("SR '" + root + "/after.bin'");
  ASSERT_EQ(next.status, 0) << next.out;
  const auto after = file_bytes(root + "/after.bin");
  ASSERT_EQ(after.size(), old.size());
  // Sectors whose command had gone out hold the new data, but the last, which
  // may not have been written; none after it was touched.
  EXPECT_TRUE(std::equal(after.begin(), after.begin() + (sent - 1) * 0x1000, data.begin()));
  EXPECT_TRUE(std::equal(after.begin() + sent * 0x1000, after.end(), old.begin() + sent * 0x1000));

  const CommandResult again = slotio("SW '" + root + "/in.bin'");
  ASSERT_EQ(again.status, 0) << again.out;
  ASSERT_EQ(slotio("SR '" + root + "/after.bin'").status, 0);
  EXPECT_TRUE(file_bytes(root + "/after.bin") == data);
}

}  // namespace
