// Compares a 240 x 160 screenshot with the converter's splash picture: the
// picture at (4, 44) and palette entry 255 everywhere around it, at the
// target's 5 bits a channel (whatever 8-bit expansion the screenshot uses).
#pragma once

#include <png.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace monitor_test {

// Empty when the screenshot shows the splash; else what is wrong.
inline std::string splash_mismatch(const std::string& screenshot_png, const std::string& palette_bin,
                                   const std::string& tiles_bin) {
  auto read = [](const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>{std::istreambuf_iterator<char>(f), {}};
  };
  const auto palette = read(palette_bin);
  const auto tiles = read(tiles_bin);
  if (palette.size() != 512 || tiles.size() != 16704) return "the converter's output is missing";
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, screenshot_png.c_str())) return "no screenshot: " + screenshot_png;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return "undecodable screenshot";
  if (image.width != 240 || image.height != 160) return "the screenshot is not 240 x 160";

  auto entry = [&](unsigned i) { return static_cast<uint16_t>(palette[2 * i] | palette[2 * i + 1] << 8); };
  unsigned wrong = 0;
  std::string first;
  for (unsigned y = 0; y < 160; ++y) {
    for (unsigned x = 0; x < 240; ++x) {
      uint16_t expected = entry(255);
      if (x >= 4 && x < 4 + 232 && y >= 44 && y < 44 + 72) {
        const unsigned px = x - 4, py = y - 44;
        expected = entry(tiles[((py / 8) * 29 + px / 8) * 64 + (py % 8) * 8 + px % 8]);
      }
      const uint8_t* p = &rgb[3 * (y * 240 + x)];
      const uint16_t shown = static_cast<uint16_t>(p[0] >> 3 | (p[1] >> 3) << 5 | (p[2] >> 3) << 10);
      if (shown != expected && wrong++ == 0) first = std::to_string(x) + ", " + std::to_string(y);
    }
  }
  if (wrong == 0) return "";
  // Appended left to right: a literal joined in front of a temporary string
  // makes GCC 12 at -O3 report an overlap that cannot happen (-Wrestrict).
  return std::to_string(wrong) + " pixels differ, the first at (" + first + ")";
}

}  // namespace monitor_test
