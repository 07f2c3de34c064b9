// From the upload to the first record: the splash on screen, the monitor in
// place at 0x03000000, and the serial port's first word.
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "monitor_sim_fixture.h"
#include "splash_check.h"

namespace monitor_test {
namespace {

TEST_F(MonitorInSim, SplashShowsThePictureAt4_44WithEntry255AroundIt) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string path =
      (std::filesystem::temp_directory_path() / ("monitor_splash_" + std::to_string(::getpid()) + ".png")).string();
  std::string error;
  ASSERT_TRUE(sim_->screenshot(path, error)) << error;
  EXPECT_EQ(splash_mismatch(path, SPLASH_PALETTE_BIN, SPLASH_TILES_BIN), "");
  std::filesystem::remove(path);
}

TEST_F(MonitorInSim, MonitorRunsFrom0x03000000) {
  ASSERT_NO_FATAL_FAILURE(start());
  const auto code = read_file(MONITOR_CODE_BIN);
  EXPECT_EQ(memory(0x03000000, code.size()), code);
  // Waiting for its first record, in its serial loop there, in system mode.
  EXPECT_FALSE(sim_->target_can_run()) << sim_->target_state();
  const uint32_t pc = sim_->machine().pc();
  EXPECT_GE(pc, 0x03000000u);
  EXPECT_LT(pc, 0x03000000u + code.size());
  EXPECT_EQ(sim_->machine().cpsr() & 0xFF, 0x1Fu);  // system mode, ARM state, interrupts not masked
  // Its stack lies under 0x03007F00: a record it has taken stands there.
  record(0xFFFF0013, 0x5A5AA5A5, 0x12345678, 0x0BADF00D);
  settle();
  const std::vector<uint8_t> taken = {0x13, 0x00, 0xFF, 0xFF, 0xA5, 0xA5, 0x5A, 0x5A,
                                      0x78, 0x56, 0x34, 0x12, 0x0D, 0xF0, 0xAD, 0x0B};
  const auto stack = memory(0x03007E00, 0x100);
  EXPECT_NE(std::search(stack.begin(), stack.end(), taken.begin(), taken.end()), stack.end());
}

TEST_F(MonitorInSim, FirstWordShiftedOutAfterSetUpIs0x5555AAAA) {
  ASSERT_NO_FATAL_FAILURE(start());
  // A read with no command before it takes what the port shifts out while it
  // waits for the first record word.
  EXPECT_EQ(reply_word(), 0x5555AAAAu);
}

}  // namespace
}  // namespace monitor_test
