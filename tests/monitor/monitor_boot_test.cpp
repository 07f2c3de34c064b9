// From the upload to the first record: the splash on screen, the monitor in
// place at 0x03000000, and the serial port's first word.
#include <png.h>

#include <algorithm>
#include <filesystem>

#include "monitor_sim_fixture.h"

namespace monitor_test {
namespace {

uint16_t entry(const std::vector<uint8_t>& palette, unsigned i) {
  return static_cast<uint16_t>(palette[2 * i] | palette[2 * i + 1] << 8);
}

TEST_F(MonitorInSim, SplashShowsThePictureAt4_44WithEntry255AroundIt) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("monitor_splash_" + std::to_string(::getpid()) + ".png")).string();
  std::string error;
  ASSERT_TRUE(sim_->screenshot(path, error)) << error;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  std::filesystem::remove(path);
  ASSERT_EQ(image.width, 240u);
  ASSERT_EQ(image.height, 160u);

  // The converter's picture: palette entries and 8-bit tiles stored row by row.
  const auto palette = read_file(SPLASH_PALETTE_BIN);
  const auto tiles = read_file(SPLASH_TILES_BIN);
  ASSERT_EQ(palette.size(), 512u);
  ASSERT_EQ(tiles.size(), 16704u);
  unsigned wrong = 0;
  std::string first_wrong;
  for (unsigned y = 0; y < 160; ++y) {
    for (unsigned x = 0; x < 240; ++x) {
      uint16_t expected = entry(palette, 255);
      if (x >= 4 && x < 4 + 232 && y >= 44 && y < 44 + 72) {
        const unsigned px = x - 4, py = y - 44;
        expected = entry(palette, tiles[((py / 8) * 29 + px / 8) * 64 + (py % 8) * 8 + px % 8]);
      }
      // Compare at the target's 5 bits a channel, whatever the screenshot's 8-bit expansion.
      const uint8_t* p = &rgb[3 * (y * 240 + x)];
      const uint16_t shown = static_cast<uint16_t>(p[0] >> 3 | (p[1] >> 3) << 5 | (p[2] >> 3) << 10);
      if (shown != expected && wrong++ == 0)
        first_wrong = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
    }
  }
  EXPECT_EQ(wrong, 0u) << "first wrong pixel at " << first_wrong;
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
