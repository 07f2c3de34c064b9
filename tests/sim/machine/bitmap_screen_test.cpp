// Bitmap pictures drawn by a program, checked pixel by pixel in the screenshot.
#include <functional>

#include "machine/screen_renderer.h"
#include "machine_fixture.h"
#include "screenshot_pixels.h"

namespace tethrasim::test {
namespace {

// The screen's colour of a 15-bit value: each 5-bit channel widened to 8 bits.
uint32_t rgb(uint32_t c) {
  // Repeating the top three bits at the bottom stretches the range to both ends: 0 stays 0 and 31
  // becomes 248 | 7 = 255, where a plain shift would stop at 248.
  auto widen = [](uint32_t v) { return (v << 3) | (v >> 2); };
  return widen(c & 31) << 16 | widen((c >> 5) & 31) << 8 | widen((c >> 10) & 31);
}
// Index 0 is the backdrop, red here. Any other index has the 15-bit colour index * 129: index 1
// gives 0x0081, red 1 and green 4, so 0x082100. Only index 255 runs past 15 bits (0x807F) and
// wraps to 0x007F.
uint32_t palette_rgb(uint32_t index) { return index == 0 ? 0xFF0000 : rgb((index * 129) & 0x7FFF); }

struct BitmapCase {
  uint32_t selector;
  const char* name;
  std::function<uint32_t(uint32_t x, uint32_t y)> expected;
};

class BitmapScreens : public ::testing::TestWithParam<BitmapCase> {};

TEST_P(BitmapScreens, ShowWhatTheProgramDrew) {
  const BitmapCase& c = GetParam();
  BootedMachine t("bitmaps");
  ASSERT_TRUE(t.machine.poke(0x02030000, &c.selector, 4));
  ASSERT_EQ(t.run_until_idle(), RunResult::STOPPED);
  ASSERT_EQ(t.machine.state(), TargetState::HALTED) << t.machine.stop_reason();
  const std::string path = ::testing::TempDir() + "bitmap_" + std::to_string(c.selector) + ".png";
  std::string error;
  ASSERT_TRUE(t.machine.screenshot(path, error)) << error;
  const std::vector<uint32_t> pixels = screenshot_pixels(path);
  ASSERT_EQ(pixels.size(), 240u * 160u);
  int wrong = 0;
  // A differing pixel is always counted, but only the first five are printed, so a wholly wrong
  // picture does not flood the output.
  for (uint32_t y = 0; y < 160; ++y)
    for (uint32_t x = 0; x < 240; ++x)
      if (pixels[y * 240 + x] != c.expected(x, y) && ++wrong <= 5)
        ADD_FAILURE() << c.name << " at (" << x << ", " << y << "): " << std::hex << pixels[y * 240 + x]
                      << " instead of " << c.expected(x, y);
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Machine, BitmapScreens,
    ::testing::Values(
        BitmapCase{0, "mode 3",
                   [](uint32_t x, uint32_t y) { return rgb((x & 31) | (y & 31) << 5 | ((x + y) & 31) << 10); }},
        BitmapCase{1, "mode 4, page 0", [](uint32_t x, uint32_t y) { return palette_rgb((x + 2 * y) & 255); }},
        BitmapCase{2, "mode 4, page 1", [](uint32_t x, uint32_t y) { return palette_rgb((3 * x + y) & 255); }},
        BitmapCase{3, "mode 5, page 1", [](uint32_t x, uint32_t y) {
                     // A mode 5 picture is 160 by 128, and the backdrop fills the rest. The
                     // largest value inside is 160 * 127 + 159 = 20479, so the mask changes
                     // nothing here.
                     return x < 160 && y < 128 ? rgb((160 * y + x) & 0x7FFF) : 0xFF0000;
                   }}));

TEST(Screenshot, BitmapModeWithBackground2OffShowsTheBackdrop) {
  std::vector<uint8_t> palette(0x400), vram(0x18000, 0x55);
  palette[0] = 0x00;
  palette[1] = 0x7C;  // blue
  DisplayState d;
  d.palette = palette.data();
  d.vram = vram.data();
  d.dispcnt = 0x0003;
  EXPECT_EQ(render_screen(d)[0], 0x0000FFu);
  // Bit 10 turns background 2 on. The mode is still 3, so the first pixel is now the VRAM halfword
  // 0x5555, which widens to 0xAD52AD.
  d.dispcnt = 0x0403;
  EXPECT_EQ(render_screen(d)[0], rgb(0x5555));
}

}  // namespace
}  // namespace tethrasim::test
