// The splash converter: palette format, entry 255, tile order, and refusals.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Pixel vectors of this type go to libpng as raw PNG_FORMAT_RGB bytes with a row stride of 0, so
// it must stay three bytes, in this order and without padding.
struct Rgb {
  uint8_t r, g, b;
};

struct Conversion {
  int status = -1;
  std::string errors;
  std::vector<uint8_t> palette, tiles;
};

// A file that cannot be opened yields an empty vector, not a failure; the refusal test relies on
// this to see that no output exists.
std::vector<uint8_t> read_file(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

class SplashConverter : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run in parallel processes from sharing,
    // and at TearDown deleting, one another's files.
    dir_ = fs::temp_directory_path() / ("splash_converter_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write_png(const std::string& name, unsigned width, unsigned height, const std::vector<Rgb>& pixels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    fs::path path = dir_ / name;
    EXPECT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr));
    return path;
  }

  Conversion convert(const fs::path& picture) {
    Conversion c;
    const fs::path palette = dir_ / "palette.bin", tiles = dir_ / "tiles.bin", errors = dir_ / "errors.txt";
    // Outputs of an earlier call in the same test must go first; otherwise a refusal would read
    // them back as its own.
    fs::remove(palette);
    fs::remove(tiles);
    const std::string command = std::string(SPLASH_CONVERTER) + " '" + picture.string() + "' '" + palette.string() +
                                "' '" + tiles.string() + "' 2>'" + errors.string() + "'";
    const int raw = std::system(command.c_str());
    // std::system returns a wait status, not an exit code. A shell that did not exit normally
    // gives -1, which no exit code can equal.
    c.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    auto e = read_file(errors);
    c.errors.assign(e.begin(), e.end());
    c.palette = read_file(palette);
    c.tiles = read_file(tiles);
    return c;
  }

  fs::path dir_;
};

// An 8-bit channel value that stands for exactly the 5-bit level v.
uint8_t level(unsigned v) { return static_cast<uint8_t>(v << 3 | v >> 2); }

// The i-th of a run of distinct colours, none of them black.
Rgb distinct_colour(unsigned i) { return {level(i & 31), level(i >> 5), level(1)}; }

// Entries are 16 bits, low byte first: 1F 00 at bytes 2 and 3 makes entry 1 0x001F. Entry i needs
// 2 * i + 2 bytes, thus 512 for entry 255.
uint16_t entry(const std::vector<uint8_t>& palette, unsigned i) {
  return static_cast<uint16_t>(palette[2 * i] | palette[2 * i + 1] << 8);
}

TEST_F(SplashConverter, PlacesColoursAndPixelsAsTheLoaderExpects) {
  // White all round, one red pixel at (9, 8) and one blue at (231, 71).
  std::vector<Rgb> pixels(232 * 72, Rgb{255, 255, 255});
  pixels[8 * 232 + 9] = {255, 0, 0};
  pixels[71 * 232 + 231] = {0, 0, 255};
  Conversion c = convert(write_png("two_dots.png", 232, 72, pixels));
  ASSERT_EQ(c.status, 0) << c.errors;
  ASSERT_EQ(c.palette.size(), 512u);
  // 232 x 72 pixels make 29 x 9 tiles of 64 one-byte pixels: 261 * 64 = 16704.
  ASSERT_EQ(c.tiles.size(), 16704u);

  EXPECT_EQ(entry(c.palette, 255), 0x7FFF);  // the colour around the picture
  EXPECT_EQ(entry(c.palette, 0), 0x7FFF);    // the backdrop matches it
  EXPECT_EQ(entry(c.palette, 1), 0x001F);    // red: bits 0-4
  EXPECT_EQ(entry(c.palette, 2), 0x7C00);    // blue: bits 10-14

  // (9, 8) lies in tile row 1, column 1: the 31st tile stored, row 0, pixel 1.
  EXPECT_EQ(c.tiles[30 * 64 + 1], 1);
  // (231, 71): the last tile, its last pixel.
  EXPECT_EQ(c.tiles[260 * 64 + 63], 2);
  // Entries 0 and 255 hold the same white here, so comparing colours could not tell them apart;
  // counting the index itself shows that the surround uses 255 alone.
  size_t surround = 0;
  for (uint8_t p : c.tiles) surround += p == 255;
  EXPECT_EQ(surround, 16704u - 2);
}

TEST_F(SplashConverter, TheProductsSplashRoundTrips) {
  Conversion c = convert(SPLASH_PNG);
  ASSERT_EQ(c.status, 0) << c.errors;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // This call fills in the image's size and format from the file, so the wanted format is set
  // after it and before PNG_IMAGE_SIZE, which depends on it.
  ASSERT_TRUE(png_image_begin_read_from_file(&image, SPLASH_PNG));
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  ASSERT_EQ(image.width, 232u);
  ASSERT_EQ(image.height, 72u);

  for (unsigned i = 0; i < 256; ++i) EXPECT_EQ(entry(c.palette, i) & 0x8000, 0) << "entry " << i;
  // The picture is drawn in exact 5-bit levels, so each channel is its top 5 bits.
  auto five_bit = [&](unsigned x, unsigned y) {
    const uint8_t* p = &rgb[3 * (y * 232 + x)];
    return static_cast<uint16_t>(p[0] >> 3 | (p[1] >> 3) << 5 | (p[2] >> 3) << 10);
  };
  EXPECT_EQ(entry(c.palette, 255), five_bit(0, 0));
  unsigned mismatches = 0, index_zero = 0;
  for (unsigned y = 0; y < 72; ++y) {
    for (unsigned x = 0; x < 232; ++x) {
      // Tiles run row by row, 29 to a row, and so do the 8 x 8 pixels within each. For (9, 8): (1
      // * 29 + 1) * 64 + 0 * 8 + 1 = 1921.
      const uint8_t index = c.tiles[((y / 8) * 29 + x / 8) * 64 + (y % 8) * 8 + x % 8];
      mismatches += entry(c.palette, index) != five_bit(x, y);
      index_zero += index == 0;
    }
  }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(index_zero, 0u) << "index 0 is transparent on the target";
}

TEST_F(SplashConverter, RefusesWhatItCannotShow) {
  struct Case {
    const char* name;
    unsigned width, height, colours;
    const char* message;
  };
  // Each case breaks one limit only: the first has just two colours, and the second has the right
  // size but black plus 255 others, 256 in all.
  const Case cases[] = {
      {"wrong_size.png", 240, 160, 2, "232 x 72"},
      {"too_many_colours.png", 232, 72, 256, "more than 255 colours"},
  };
  for (const Case& k : cases) {
    std::vector<Rgb> pixels(k.width * k.height, Rgb{0, 0, 0});
    // Black around, then distinct colours from the second pixel on.
    for (unsigned i = 1; i < k.colours; ++i) pixels[i] = distinct_colour(i);
    Conversion c = convert(write_png(k.name, k.width, k.height, pixels));
    EXPECT_NE(c.status, 0) << k.name;
    EXPECT_NE(c.errors.find(k.message), std::string::npos) << k.name << ": " << c.errors;
    EXPECT_TRUE(c.palette.empty() && c.tiles.empty()) << k.name << ": no output on a refusal";
  }

  // 255 colours, the surround among them, still fit.
  std::vector<Rgb> pixels(232 * 72, Rgb{0, 0, 0});
  // Black plus the colours of pixels 1 to 254 gives exactly 255, one fewer than the refused case.
  for (unsigned i = 1; i < 255; ++i) pixels[i] = distinct_colour(i);
  EXPECT_EQ(convert(write_png("just_fits.png", 232, 72, pixels)).status, 0);

  const fs::path not_png = dir_ / "not.png";
  // The temporary stream closes at the end of this statement, so the text is written out before
  // the converter opens the file.
  std::ofstream(not_png) << "this is no picture\n";
  Conversion c = convert(not_png);
  EXPECT_NE(c.status, 0);
  EXPECT_NE(c.errors.find("not a readable PNG"), std::string::npos) << c.errors;
}

}  // namespace
