// tethra-sim start --strict: a program's misaligned access stops the target,
// and the daemon says so in its status and its log.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "daemon_harness.h"

namespace {

TEST_F(DaemonTest, StrictStopsAProgramAtItsMisalignedAccess) {
  ASSERT_EQ(start().status, 0);  // the harness starts every daemon with --strict
  const std::vector<uint32_t> program = {
      0xE59F1004,  // ldr r1, [pc, #4]
      0xE5910000,  // ldr r0, [r1]      @ 0x02000004, r1 = 0x02020002
      0xEAFFFFFE,  // b .
      0x02020002,
  };
  WireClient c(dir + "/cable0");
  ASSERT_NO_FATAL_FAILURE(host_resync(c));
  ASSERT_EQ(c.read_register(0), 3u);
  ASSERT_TRUE(c.write_words({static_cast<uint32_t>(program.size() * 4)}));
  ASSERT_TRUE(c.write_words(program));

  const std::string line = "misaligned read at 0x02020002 (4 bytes) at PC 0x02000004";
  std::string status;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (status.find("target: stopped") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    status = sim("status").out;
  }
  EXPECT_NE(status.find("target: stopped: " + line + "\n"), std::string::npos) << status;
  EXPECT_NE(read_file(dir + "/daemon.log").find(" " + line + "\n"), std::string::npos);
}

}  // namespace
