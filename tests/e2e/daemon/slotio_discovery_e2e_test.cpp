// The Linux slotio finds tethra-sim where its discovery looks: $XDG_RUNTIME_DIR/tethra.
#include <gtest/gtest.h>

#include "daemon_harness.h"

namespace {

class SlotioDiscoveryTest : public DaemonTest {
 protected:
  void SetUp() override {
    DaemonTest::SetUp();
    dir = root + "/tethra";  // the discovery directory of XDG_RUNTIME_DIR=root
  }
};

TEST_F(SlotioDiscoveryTest, FindsNoCableWhenNoDaemonRuns) {
  const CommandResult r = slotio("fr out.bin 0 16");
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.out.find("Error can't found Tethra USB !!.\n"), std::string::npos) << r.out;
}

TEST_F(SlotioDiscoveryTest, ReachesTheDaemonThroughTheRuntimeDirectory) {
  // Started without --dir: the daemon picks the same directory by the same rule.
  const CommandResult started = run(std::string(TETHRA_SIM) + " start --strict", "XDG_RUNTIME_DIR='" + root + "'");
  ASSERT_EQ(started.status, 0) << started.err;
  const std::string log = read_file(dir + "/daemon.log");
  if (auto at = log.find("started, pid "); at != std::string::npos) daemon_pid = std::stoi(log.substr(at + 13));

  // The bring-up uploads the monitor, identifies the default cartridge (a
  // 32 MB flash pair and a 128 KB flash save) and marks the monitor resident.
  const CommandResult cold = slotio("fr out.bin 0 16");
  EXPECT_NE(cold.out.find("FLASH ROM SIZE=0x2000000\nFLASH1M SIZE=0x20000\n"), std::string::npos) << cold.out;
  // The next run finds it resident and takes the cached identification.
  const CommandResult warm = slotio("fr out.bin 0 16");
  EXPECT_NE(warm.out.find("FLASH ROM SIZE=0x2000000\nFLASH1M SIZE=0x20000\n"), std::string::npos) << warm.out;
  const CommandResult s = sim("status");
  EXPECT_NE(s.out.find("register 1 (resident): 0x454E4F44"), std::string::npos) << s.out;
}

// Words a killed run left in pipe 1 are dropped by the resync: the cached
// identification comes out in step, and the next run is resident.
TEST_F(SlotioDiscoveryTest, ColdBringUpGetsInStepPastStaleWords) {
  const CommandResult started = run(std::string(TETHRA_SIM) + " start --strict", "XDG_RUNTIME_DIR='" + root + "'");
  ASSERT_EQ(started.status, 0) << started.err;
  const std::string log = read_file(dir + "/daemon.log");
  if (auto at = log.find("started, pid "); at != std::string::npos) daemon_pid = std::stoi(log.substr(at + 13));
  ASSERT_EQ(sim("inject stray-bytes 20").status, 0);  // five stale words

  const CommandResult cold = slotio("fr out.bin 0 16");
  EXPECT_NE(cold.out.find("FLASH ROM SIZE=0x2000000\nFLASH1M SIZE=0x20000\n"), std::string::npos) << cold.out;
  const CommandResult s = sim("status");
  EXPECT_NE(s.out.find("pipe 1: 0 bytes waiting"), std::string::npos) << s.out;
  const CommandResult warm = slotio("fr out.bin 0 16");
  EXPECT_NE(warm.out.find("FLASH ROM SIZE=0x2000000\nFLASH1M SIZE=0x20000\n"), std::string::npos) << warm.out;
}

}  // namespace
