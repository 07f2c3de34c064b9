// The joined image: loader stub, then 512 bytes of palette, then 16,704 bytes
// of tiles, then the monitor code, back to back, as the loader's symbols say.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Checks the joined image against the files of its separate pieces. Files are read whole, the
// symbol list becomes a map from name to address, and the test subtracts 0x02000000 from addresses
// to get image offsets. Sizes and symbol spacing are checked before the bytes at those offsets are
// compared.
std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  EXPECT_TRUE(f) << path;
  return {std::istreambuf_iterator<char>(f), {}};
}

std::map<std::string, uint32_t> read_symbols(const std::string& path) {
  std::ifstream f(path);
  EXPECT_TRUE(f) << path;
  std::map<std::string, uint32_t> symbols;
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string address, kind, name;
    // Lines with fewer than three fields are skipped, such as an undefined symbol listed without
    // an address.
    if (in >> address >> kind >> name) symbols[name] = static_cast<uint32_t>(std::stoul(address, nullptr, 16));
  }
  return symbols;
}

std::vector<uint8_t> slice(const std::vector<uint8_t>& bytes, size_t offset, size_t size) {
  // A range past the end gives an empty vector, so comparing it with a non-empty piece fails
  // instead of reading out of bounds.
  if (offset + size > bytes.size()) return {};
  return {bytes.begin() + static_cast<std::ptrdiff_t>(offset),
          bytes.begin() + static_cast<std::ptrdiff_t>(offset + size)};
}

TEST(MonitorImage, PiecesFollowEachOtherInImageOrder) {
  const auto image = read_file(MONITOR_BIN);
  const auto palette = read_file(SPLASH_PALETTE_BIN);
  const auto tiles = read_file(SPLASH_TILES_BIN);
  const auto code = read_file(MONITOR_CODE_BIN);
  // Not const because operator[] inserts: a name absent from the list reads as 0.
  auto symbols = read_symbols(MONITOR_SYMBOLS);

  ASSERT_EQ(palette.size(), 512u);
  ASSERT_EQ(tiles.size(), 16704u);
  // Empty code would equal an empty slice, and the last comparison would prove nothing.
  ASSERT_FALSE(code.empty());

  EXPECT_EQ(symbols["_start"], 0x02000000u);
  const uint32_t loader_size = symbols["splash_palette"] - 0x02000000u;
  EXPECT_GT(loader_size, 0u);
  EXPECT_EQ(symbols["splash_tiles"], symbols["splash_palette"] + 512);
  EXPECT_EQ(symbols["monitor_code_in_image"], symbols["splash_tiles"] + 16704);
  // The DMA moves 32-bit units: the code's place in the image must be word aligned.
  EXPECT_EQ(symbols["monitor_code_in_image"] % 4, 0u);

  // With a 0x200-byte loader, the code starts at 0x200 + 0x200 + 0x4140 = 0x4540.
  const uint32_t code_offset = symbols["monitor_code_in_image"] - 0x02000000u;
  EXPECT_EQ(image.size(), code_offset + code.size()) << "nothing may follow the monitor code";
  EXPECT_EQ(symbols["image_end"] - 0x02000000u, image.size());

  EXPECT_EQ(slice(image, loader_size, 512), palette);
  EXPECT_EQ(slice(image, loader_size + 512, 16704), tiles);
  EXPECT_EQ(slice(image, code_offset, code.size()), code);
}

}  // namespace
