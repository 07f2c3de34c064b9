/*
 * Checks how a cartridge description given as text becomes a working cartridge, and how that
 * cartridge uses its files. The first test stays with the parser: a table of ROM and save kinds,
 * then the numbers decoded from one accepted pair. The fixture tests go on to build cartridges on
 * real files in a scratch directory, access them through bus addresses and call sync before
 * looking at the file again. Save files are created and written back, while mask ROM files must
 * exist and stay as they were.
 */
#include "cart/cart_config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cart/cart_factory.h"

namespace tethrasim {
namespace {

namespace fs = std::filesystem;

// The mapper flag decides some rows by itself: page-pair:64m and sram256k are refused without it,
// while buffered-pair:0018:64m and page-pair:8m with sram256k pass with it. The 256m row sets the
// flag, so its refusal comes from the size alone.
TEST(CartConfig, ParsesEveryKindAndRefusesMalformedOnes) {
  const struct {
    const char* rom;
    const char* save;
    bool mapper;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"none", "none", false, nullptr},
      {"buffered:0018", "sram32k", false, nullptr},
      {"buffered-pair:8803:32m", "flash:c209", false, nullptr},
      {"buffered-pair:0018:64m", "sram1m", true, nullptr},
      {"top-boot", "eeprom512", false, nullptr},
      {"jedec:22C4", "eeprom8k", false, nullptr},
      {"bottom-boot", "flash:1f3d", false, nullptr},
      {"boot-pair:88cd:16m", "flash8m", false, nullptr},
      {"page-pair", "flash:bfd4", false, nullptr},
      {"page-pair:8m", "sram256k", true, nullptr},
      {"buffered", "none", false, "needs a device code, one of 0016|0017|0018"},
      {"buffered:8801", "none", false, "needs a device code"},
      {"jedec:22da:2m", "none", false, "takes no size"},
      {"buffered-pair:0018:16", "none", false, "bad size"},
      {"buffered-pair:0018:256m", "none", true, "bad size"},
      {"page-pair:64m", "none", false, "sizes above 32m need --mapper"},
      {"top-boot:1m", "none", false, "takes no size"},
      {"rom", "none", false, "unknown ROM kind"},
      {"none", "flash:c20a", false, "flash needs a manufacturer and device code"},
      {"none", "sram128k", false, "unknown save kind"},
      {"none", "sram256k", false, "a banked SRAM needs --mapper"},
  };
  // Config and error are new for each row, so nothing left by one description can help the next to
  // pass. The table holds only a part of each message, hence the search instead of a comparison.
  for (const auto& c : cases) {
    CartConfig config;
    std::string error;
    bool ok = parse_cart_config(c.rom, c.save, c.mapper, "", "", config, error);
    if (!c.error) {
      EXPECT_TRUE(ok) << c.rom << " / " << c.save << ": " << error;
    } else {
      EXPECT_FALSE(ok) << c.rom << " / " << c.save;
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
  CartConfig config;
  std::string error;
  ASSERT_TRUE(parse_cart_config("boot-pair:88cd:16m", "flash:6213", false, "", "", config, error));
  EXPECT_EQ(config.rom.choice, RomChoice::BOOT_PAIR);
  EXPECT_EQ(config.rom.device_code, 0x88CDu);
  // The m suffix counts units of 1 << 20 bytes, so 16m is 16777216.
  EXPECT_EQ(config.rom.total_size, 16u << 20);
  // The four digits after flash: split into two bytes, the manufacturer first: 6213 gives 0x62 and
  // 0x13.
  EXPECT_EQ(config.save.manufacturer, 0x62);
  EXPECT_EQ(config.save.device, 0x13);
}

class CartFiles : public ::testing::Test {
 protected:
  // The process id keeps test processes that run at the same time out of each other's directory.
  // It is made before and removed after each test, so no test sees another's files.
  fs::path dir = fs::path(::testing::TempDir()) / ("cart_files_" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
  std::string file(const char* name) { return (dir / name).string(); }
  // The stream is a temporary, destroyed at the end of the statement. That flushes and closes the
  // file, so a cartridge built next finds all the bytes.
  static void write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  // A file that cannot be opened reads as an empty vector, so callers compare the size or the
  // contents.
  static std::vector<uint8_t> read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Parsing and building both report failure as nullptr with the reason in error, so a test that
  // cares which check refused must look at the text. The mapper flag is fixed to false, which
  // rules out the kinds that need one.
  std::unique_ptr<Cartridge> build(const char* rom, const char* save, const std::string& rom_file,
                                   const std::string& save_file, std::string& error) {
    CartConfig config;
    if (!parse_cart_config(rom, save, false, rom_file, save_file, config, error)) return nullptr;
    return build_cartridge(config, error);
  }
};

TEST_F(CartFiles, FlashKindsBuildAndSizesNoCartridgeCarriesAreRefused) {
  std::string error;
  EXPECT_NE(build("buffered-pair:0018", "flash:c209", "", "", error), nullptr) << error;
  EXPECT_EQ(build("buffered-pair:0017:32m", "none", "", "", error), nullptr);
  EXPECT_EQ(error, "--rom buffered-pair:0017:32m: size 32m is not one this configuration comes in (16m)");
}

TEST_F(CartFiles, MissingSaveFileIsCreatedErasedAndSyncWritesItBack) {
  std::string error;
  std::string path = file("save.bin");
  auto cart = build("none", "sram32k", "", path, error);
  ASSERT_NE(cart, nullptr) << error;
  auto bytes = read(path);
  ASSERT_EQ(bytes.size(), 32768u);
  // Erased means 0xFF in each byte. The file already has its full size once the cartridge is
  // built, before any sync.
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0xFF), 32768);

  cart->write(0x0E000001, 1, 0x42);
  ASSERT_TRUE(cart->sync(error)) << error;
  bytes = read(path);
  EXPECT_EQ(bytes[1], 0x42);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);  // no temporary left

  // A second cartridge on the same file sees what the first wrote.
  auto again = build("none", "sram32k", "", path, error);
  // The first cartridge is still alive here, so the byte must have come from the file that sync
  // wrote.
  ASSERT_NE(again, nullptr) << error;
  EXPECT_EQ(again->read(0x0E000001, 1), 0x42u);
}

TEST_F(CartFiles, FilesThatDoNotFitAreRefused) {
  std::string error;
  write(file("small.sav"), std::vector<uint8_t>(1000));
  EXPECT_EQ(build("none", "sram64k", "", file("small.sav"), error), nullptr);
  EXPECT_NE(error.find("size 1000 bytes does not fit sram64k (65536 bytes)"), std::string::npos) << error;

  EXPECT_EQ(build("mask", "none", file("absent.gba"), "", error), nullptr);
  EXPECT_NE(error.find("a mask ROM needs its contents"), std::string::npos) << error;
  // Unlike a save file, a missing ROM file is not created, because a mask ROM has no erased state
  // to start from.
  EXPECT_FALSE(fs::exists(file("absent.gba")));

  write(file("empty.gba"), {});
  EXPECT_EQ(build("mask", "none", file("empty.gba"), "", error), nullptr);
  EXPECT_NE(error.find("does not fit a mask ROM"), std::string::npos) << error;

  CartConfig config;
  // With no file name at all the parser refuses already; the cases above got past it and failed on
  // the file itself.
  EXPECT_FALSE(parse_cart_config("mask", "none", false, "", "", config, error));
  EXPECT_NE(error.find("--rom mask needs --rom-file"), std::string::npos);
}

TEST_F(CartFiles, MaskRomComesFromItsFileAndIsNeverWrittenBack) {
  std::string error;
  write(file("rom.gba"), {0x01, 0x02, 0x03, 0x04});
  auto cart = build("mask", "none", file("rom.gba"), "", error);
  ASSERT_NE(cart, nullptr) << error;
  // Bytes are little-endian on the bus: the first byte of the file is the lowest of the word.
  EXPECT_EQ(cart->read(0x08000000, 4), 0x04030201u);
  EXPECT_EQ(cart->read(0x08000004, 2), 0x0002u);  // open bus past the end
  cart->write(0x08000000, 2, 0);
  ASSERT_TRUE(cart->sync(error));
  EXPECT_EQ(read(file("rom.gba")), (std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04}));

  // An odd size: the 16-bit ROM ends with a halfword whose high byte is 0xFF.
  write(file("odd.gba"), {0x01, 0x02, 0x03});
  auto odd = build("mask", "none", file("odd.gba"), "", error);
  ASSERT_NE(odd, nullptr) << error;
  EXPECT_EQ(odd->read(0x08000002, 2), 0xFF03u);
  // The three bytes fill two halfwords, so open bus starts at offset 4 and reads 4 >> 1 = 2.
  EXPECT_EQ(odd->read(0x08000004, 2), 0x0002u);
}

}  // namespace
}  // namespace tethrasim
