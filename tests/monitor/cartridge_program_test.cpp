// CMD_RESTART_CART (0xFFFF0009) with a program in the cartridge: the target
// restarts into it, the program runs from the ROM and draws its picture.
#include <unistd.h>

#include "monitor_sim_fixture.h"
#include "screenshot_pixels.h"

namespace monitor_test {
namespace {

TEST_F(MonitorInSim, RestartCartRunsTheCartridgeProgramAndItsPictureShows) {
  ASSERT_NO_FATAL_FAILURE(start("buffered-pair:0018"));
  const auto program = read_file(CART_PICTURE_BIN);
  ASSERT_FALSE(program.empty());
  std::copy(program.begin(), program.end(), sim_->cartridge().rom_device_at(0)->contents());

  record(0xFFFF0009);
  settle();
  EXPECT_EQ(sim_->machine().state(), tethrasim::TargetState::HALTED) << sim_->target_state();
  EXPECT_NE(sim_->machine().stop_reason().find("halt (firmware call 2)"), std::string::npos)
      << sim_->machine().stop_reason();
  EXPECT_EQ(sim_->machine().pc() & 0xFE000000, 0x08000000u) << "it halted in the cartridge's code";

  const std::string shot = ::testing::TempDir() + "cart_picture_" + std::to_string(::getpid()) + ".png";
  std::string error;
  ASSERT_TRUE(sim_->screenshot(shot, error)) << error;
  const auto pixels = screenshot_pixels(shot);
  std::remove(shot.c_str());
  ASSERT_EQ(pixels.size(), 240u * 160u);
  for (const PictureSpot& s : cart_picture_spots(CART_PICTURE_ORANGE))
    EXPECT_EQ(pixels[s.y * 240 + s.x], s.rgb) << s.x << "," << s.y;
}

}  // namespace
}  // namespace monitor_test
