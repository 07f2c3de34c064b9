// A save write that the chips do not take is never reported written.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "save_e2e.h"
#include "warm_path_words.h"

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
// The run is stopped while the cable drops, so that where it had got to is
// known whatever the machine's load.
TEST_F(SaveDaemonTest, ACableThatDropsMidWriteLeavesTheRestOfTheSaveAndTheNextRunWorks) {
  const auto old = random_bytes(0x20000, 5);
  write_bytes(save_file(), old);
  ASSERT_NO_FATAL_FAILURE(start_save("flash:c209"));
  const auto data = random_bytes(0x20000, 6);
  write_bytes(root + "/in.bin", data);
  const std::string out = root + "/sw.txt";
  const pid_t run = start_slotio({"SW", root + "/in.bin"}, out);
  auto chunks_sent = [&] {
    const std::string text = read_file(out);
    return static_cast<uint32_t>(std::count(text.begin(), text.end(), 'W'));
  };
  struct Reaper {  // a run the test gave up on is not left stopped
    pid_t pid;
    ~Reaper() {
      if (pid > 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
    }
  } reaper{run};
  int status = 0;
  bool ended = false;
  while (chunks_sent() < 6 && !(ended = waitpid(run, &status, WNOHANG) == run)) usleep(1000);
  ASSERT_FALSE(ended) << read_file(out);
  kill(run, SIGSTOP);
  ASSERT_EQ(waitpid(run, &status, WUNTRACED), run);
  ASSERT_TRUE(WIFSTOPPED(status)) << "the write ended before the cable dropped:\n" << read_file(out);
  const uint32_t sent = chunks_sent();  // the run prints nothing more while it is stopped
  ASSERT_GE(sent, 6u) << read_file(out);
  ASSERT_LT(sent, 32u) << read_file(out);
  ASSERT_EQ(sim("inject drop-connection").status, 0);
  kill(run, SIGCONT);
  EXPECT_EQ(wait_for(run), 255) << read_file(out);
  reaper.pid = -1;
  EXPECT_EQ(chunks_sent(), sent) << read_file(out);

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

namespace {

// A worn cell of a flash save programs nothing although the chip says done:
// the write's read-back catches it, and the chunk's acknowledgement says so.
// On the large flash save the cell is one of the ROM's chip (the save lies at
// cartridge offset 0x1F00000).
TEST_F(SaveDaemonTest, AWornFlashSaveCellEndsTheWriteWithItsChunksOffset) {
  const struct {
    const char* save;
    const char* rom;
    const char* inject;
    const char* range;
    const char* line;
  } cases[] = {
      {"flash:c209", "none", "inject weak-bits save 0x4010", "0x4000 0x2000",
       "0x2000 bytes writeing.\nW\nError: the save memory did not take the data at offset 0x4000.\n"},
      {"flash:1f3d", "none", "inject weak-bits save 0x5010", "0x4000 0x2000",
       "0x2000 bytes writeing.\nWW\nError: the save memory did not take the data at offset 0x5000.\n"},
      {"flash8m", "top-boot", "inject weak-bits 0x1F04010", "0x4000 0x2000",
       "0x2000 bytes writeing.\nW\nError: the save memory did not take the data at offset 0x4000.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.save);
    const CommandResult started = start(std::string("--rom ") + c.rom + " --save " + c.save +
                                        " --time-scale 0.01 --save-file '" + root + "/" + c.save + ".dat'");
    ASSERT_EQ(started.status, 0) << started.err;
    auto data = random_bytes(0x2000, 7);
    for (auto& b : data) b &= 0x7F;  // every byte has a bit to program
    write_bytes(root + "/in.bin", data);
    ASSERT_EQ(sim(c.inject).status, 0);
    const CommandResult r = slotio("SW '" + root + "/in.bin' " + c.range);
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    ASSERT_EQ(sim("stop").status, 0);
  }
}

// Words damaged on the link: SR leaves the user's earlier file as it was; SW
// says the data was damaged. Both end with 255, and the next run works.
TEST_F(SaveDaemonTest, DataDamagedOnTheLinkIsNeverTakenForGood) {
  ASSERT_NO_FATAL_FAILURE(start_save("flash:c209"));
  const auto data = random_bytes(0x4000, 8), earlier = random_bytes(100, 9);
  write_bytes(root + "/in.bin", data);
  ASSERT_EQ(slotio("SW '" + root + "/in.bin' 0 0x4000").status, 0);  // cold: the monitor is resident from here
  write_bytes(root + "/out.bin", earlier);

  // The 100th word of the second chunk out of the target.
  ASSERT_EQ(sim("inject link-noise to-host at " + std::to_string(warm_path_words_to_host() + 1024 + 1 + 100)).status,
            0);
  const CommandResult sr = slotio("SR '" + root + "/out.bin' 0 0x4000");
  EXPECT_EQ(sr.status, 255);
  EXPECT_NE(sr.out.find("0x4000 bytes reading.\nRR\nError: SAVE READ: the data was damaged on the way from the "
                        "cartridge (the link check failed); " +
                        root + "/out.bin is left as it was.\n"),
            std::string::npos)
      << sr.out;
  EXPECT_EQ(file_bytes(root + "/out.bin"), earlier);

  // The 100th word of the first chunk into the target.
  ASSERT_EQ(sim("inject link-noise to-target at " + std::to_string(WARM_PATH_WORDS_TO_TARGET + 4 + 100)).status, 0);
  const CommandResult sw = slotio("SW '" + root + "/in.bin' 0 0x4000");
  EXPECT_EQ(sw.status, 255);
  EXPECT_NE(sw.out.find("0x4000 bytes writeing.\nW\nError: SAVE WRITE: the data was damaged on the way to the "
                        "cartridge (the link check failed); the cartridge does not hold what was sent.\n"),
            std::string::npos)
      << sw.out;

  ASSERT_EQ(slotio("SW '" + root + "/in.bin' 0 0x4000").status, 0);
  ASSERT_EQ(slotio("SR '" + root + "/out.bin' 0 0x4000").status, 0);
  EXPECT_EQ(file_bytes(root + "/out.bin"), data);
}

}  // namespace
