// A screenshot's pixels as 0xRRGGBB values, row by row (240 x 160), for
// tests that check what a program drew. Empty when the file is no such PNG.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

inline std::vector<uint32_t> screenshot_pixels(const std::string& png_path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, png_path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) || image.width != 240 || image.height != 160)
    return {};
  std::vector<uint32_t> pixels(240 * 160);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<uint32_t>(rgb[3 * i] << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2]);
  return pixels;
}

// What the cartridge example (examples/cart_picture) draws: a dark green
// backdrop, a white frame, and inside it a square of `square_rgb`.
struct PictureSpot {
  int x, y;
  uint32_t rgb;
};
inline std::vector<PictureSpot> cart_picture_spots(uint32_t square_rgb) {
  return {{0, 0, 0x005200},      {239, 159, 0x005200}, {48, 24, 0xFFFFFF},   {191, 135, 0xFFFFFF},
          {47, 60, 0x005200},    {60, 30, 0xFFFFFF},   {64, 40, square_rgb}, {175, 119, square_rgb},
          {120, 80, square_rgb}, {176, 80, 0xFFFFFF},  {192, 80, 0x005200}};
}
inline constexpr uint32_t CART_PICTURE_ORANGE = 0xFF8400;
inline constexpr uint32_t CART_PICTURE_CYAN = 0x00FFFF;
