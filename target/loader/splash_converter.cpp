// Turns the splash picture into what the loader copies to the display:
//
//   splash_converter PICTURE.png PALETTE.bin TILES.bin
//
// PALETTE.bin: 256 colours of 16 bits, little-endian, 5 bits a channel with red
// lowest and bit 15 zero. Entry 255 is the picture's top left pixel, the colour
// that also fills the screen around it (tile 0); entry 0, the backdrop, is the
// same colour. The picture's other colours take entries 1 to 254, in the order
// in which they first appear, so no pixel needs the transparent index 0.
// TILES.bin: the 29 x 9 tiles of 8 x 8 pixels, one byte a pixel, stored row by
// row from the top left corner.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr unsigned PICTURE_WIDTH = 232;
constexpr unsigned PICTURE_HEIGHT = 72;
constexpr unsigned TILE_SIDE = 8;
constexpr unsigned PALETTE_ENTRIES = 256;
constexpr unsigned SURROUND_INDEX = 255;
constexpr unsigned FIRST_PICTURE_INDEX = 1;

int fail(const std::string& message) {
  std::fprintf(stderr, "splash_converter: %s\n", message.c_str());
  return 1;
}

// 8 bits to 5, to the nearest level.
uint16_t to_five_bits(uint8_t v) { return static_cast<uint16_t>((v * 31 + 127) / 255); }

bool write_file(const char* path, const void* data, size_t size) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return fail("usage: splash_converter PICTURE.png PALETTE.bin TILES.bin");

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, argv[1]))
    return fail(std::string(argv[1]) + ": not a readable PNG (" + image.message + ")");
  if (image.width != PICTURE_WIDTH || image.height != PICTURE_HEIGHT) {
    png_image_free(&image);
    return fail(std::string(argv[1]) + ": the picture must be 232 x 72 pixels, not " + std::to_string(image.width) +
                " x " + std::to_string(image.height));
  }
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
    return fail(std::string(argv[1]) + ": cannot decode (" + image.message + ")");

  std::vector<uint16_t> colours(PICTURE_WIDTH * PICTURE_HEIGHT);
  for (size_t i = 0; i < colours.size(); ++i)
    colours[i] = static_cast<uint16_t>(to_five_bits(rgb[3 * i]) | to_five_bits(rgb[3 * i + 1]) << 5 |
                                       to_five_bits(rgb[3 * i + 2]) << 10);

  std::vector<uint16_t> palette(PALETTE_ENTRIES, 0);
  std::map<uint16_t, uint8_t> index_of;
  const uint16_t surround = colours[0];
  palette[SURROUND_INDEX] = surround;
  palette[0] = surround;
  index_of[surround] = SURROUND_INDEX;
  unsigned next_index = FIRST_PICTURE_INDEX;
  std::vector<uint8_t> pixels(colours.size());
  for (size_t i = 0; i < colours.size(); ++i) {
    auto found = index_of.find(colours[i]);
    if (found == index_of.end()) {
      if (next_index == SURROUND_INDEX)
        return fail(std::string(argv[1]) + ": more than 255 colours once reduced to 15 bits");
      palette[next_index] = colours[i];
      found = index_of.emplace(colours[i], static_cast<uint8_t>(next_index++)).first;
    }
    pixels[i] = found->second;
  }

  std::vector<uint8_t> tiles;
  tiles.reserve(pixels.size());
  for (unsigned tile_row = 0; tile_row < PICTURE_HEIGHT / TILE_SIDE; ++tile_row)
    for (unsigned tile_column = 0; tile_column < PICTURE_WIDTH / TILE_SIDE; ++tile_column)
      for (unsigned y = 0; y < TILE_SIDE; ++y)
        for (unsigned x = 0; x < TILE_SIDE; ++x)
          tiles.push_back(pixels[(tile_row * TILE_SIDE + y) * PICTURE_WIDTH + tile_column * TILE_SIDE + x]);

  std::vector<uint8_t> palette_bytes;
  for (uint16_t c : palette) {
    palette_bytes.push_back(static_cast<uint8_t>(c));
    palette_bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  if (!write_file(argv[2], palette_bytes.data(), palette_bytes.size()))
    return fail(std::string("cannot write ") + argv[2]);
  if (!write_file(argv[3], tiles.data(), tiles.size())) return fail(std::string("cannot write ") + argv[3]);
  return 0;
}
