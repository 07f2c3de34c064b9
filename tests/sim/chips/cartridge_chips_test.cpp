// The chip models on the cartridge bus, as the cartridge kinds put them there:
// the mapper in front of the chips, banked SRAM behind it, the large flash
// save in the ROM space, contents files covering every pair.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cart/cart_factory.h"

using namespace tethrasim;

namespace {

std::unique_ptr<Cartridge> build(const char* rom, const char* save, bool mapper, const std::string& rom_file = "") {
  CartConfig config;
  std::string error;
  if (!parse_cart_config(rom, save, mapper, rom_file, "", config, error)) {
    ADD_FAILURE() << error;
    return nullptr;
  }
  auto cart = build_cartridge(config, error);
  if (!cart) ADD_FAILURE() << error;
  if (cart) cart->clock().set_time_scale(0.001);
  return cart;
}

void w16(Cartridge& c, uint32_t address, uint16_t v) { c.write(address, 2, v); }
uint16_t r16(Cartridge& c, uint32_t address) { return static_cast<uint16_t>(c.read(address, 2)); }

void mapper_write(Cartridge& c, uint32_t reg, uint16_t value) {
  const struct {
    uint32_t address;
    uint16_t value;
    int times;
  } runs[] = {
      {0x0930ECA8, 0x5354, 1},   {0x0802468A, 0x1234, 500}, {0x0800ECA8, 0x5354, 1}, {0x0802468A, 0x5354, 1},
      {0x0802468A, 0x5678, 500}, {0x0930ECA8, 0x5354, 1},   {0x0802468A, 0x5354, 1}, {0x08ECA800, 0x5678, 1},
      {0x080268A0, 0x1234, 1},   {0x0802468A, 0xABCD, 500}, {0x0930ECA8, 0x5354, 1},
  };
  for (const auto& r : runs)
    for (int i = 0; i < r.times; ++i) w16(c, r.address, r.value);
  w16(c, reg, value);
}

}  // namespace

TEST(CartridgeChips, MapperBanksShowTheFurtherPairs) {
  auto cart = build("buffered-pair:8802:128m", "none", true);
  ASSERT_TRUE(cart);
  for (uint16_t bank : {0x000, 0x400, 0x800, 0xC00}) {
    mapper_write(*cart, 0x096B592E, bank);
    w16(*cart, 0x08000000, 0x90);
    EXPECT_EQ(r16(*cart, 0x08000004), 0x8802) << bank;
    w16(*cart, 0x08000000, 0xFF);
  }
  EXPECT_EQ(cart->mapper()->rom_bank_base(), 0x6000000u);
  // Bank value 0x10: the window starts at ROM offset 0x80000.
  cart->rom_device_at(0x80000)->contents()[0x80000] = 0x5A;
  mapper_write(*cart, 0x096B592E, 0x0010);
  EXPECT_EQ(r16(*cart, 0x08000000) & 0xFF, 0x5A);
}

TEST(CartridgeChips, RegisterWritesReachTheChipsOnlyWithoutAMapper) {
  // 0x0010 is a word-program command to these chips: written to the ROM bank
  // register on a plain cartridge, it makes the next write to the same chip
  // (the high one of the pair, at 4n + 2) a program.
  for (bool mapper : {true, false}) {
    SCOPED_TRACE(mapper);
    auto cart = build("buffered-pair:0018", "none", mapper);
    ASSERT_TRUE(cart);
    mapper_write(*cart, 0x096B592E, 0x0010);
    w16(*cart, 0x08001002, 0x0000);
    cart->clock().advance(100'000'000);
    w16(*cart, 0x08000002, 0xFF);
    EXPECT_EQ(r16(*cart, 0x08001002), mapper ? 0xFFFF : 0x0000);
  }
}

TEST(CartridgeChips, BankedSramFollowsTheSaveBank) {
  auto cart = build("none", "sram1m", true);
  ASSERT_TRUE(cart);
  mapper_write(*cart, 0x0942468A, 0x0801);  // bank 9
  cart->write(0x0E000010, 1, 0x99);
  mapper_write(*cart, 0x0942468A, 0x0000);
  EXPECT_NE(cart->read(0x0E000010, 1), 0x99u);
  EXPECT_EQ(cart->save()->contents()[9 * 0x10000 + 0x10], 0x99);
}

TEST(CartridgeChips, LargeFlashSaveAnswersThroughBothMirrors) {
  auto cart = build("buffered:0018", "flash8m", false);
  ASSERT_TRUE(cart);
  w16(*cart, 0x0DF00000, 0x90);
  EXPECT_EQ(r16(*cart, 0x09F00000), 0x00B0);
  EXPECT_EQ(r16(*cart, 0x0DF00002), 0x009F);
  w16(*cart, 0x08000000, 0x90);  // the ROM chip is another chip
  EXPECT_EQ(r16(*cart, 0x08000002), 0x0018);
  CartConfig config;
  std::string error;
  ASSERT_TRUE(parse_cart_config("buffered-pair:0018", "flash8m", false, "", "", config, error));
  EXPECT_EQ(build_cartridge(config, error), nullptr);
  EXPECT_NE(error.find("below"), std::string::npos) << error;
}

TEST(CartridgeChips, PowerOnBringsBackWhatTheChipsHoldAtPowerUp) {
  // K3 chips, their lock bits volatile, behind a mapper, with a 128 KB flash save.
  auto k3 = build("buffered-pair:8802:64m", "flash:c209", true);
  ASSERT_TRUE(k3);
  Cartridge& c = *k3;
  c.rom_device_at(0)->contents()[0] = 0x11;
  c.save()->contents()[0] = 0x22;
  w16(c, 0x08000000, 0x60);  // unlock block 0 of the low chip
  w16(c, 0x08000000, 0xD0);
  w16(c, 0x08000000, 0x90);
  ASSERT_EQ(r16(c, 0x08000008), 0);
  mapper_write(c, 0x096B592E, 0x0400);
  const uint32_t save_commands[][2] = {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0xB0}, {0x0000, 0x01},
                                       {0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x90}};
  for (const auto& [offset, value] : save_commands) c.write(0x0E000000 + offset, 1, value);
  ASSERT_EQ(c.read(0x0E000000, 1), 0xC2u);
  c.power_on();
  EXPECT_EQ(c.mapper()->rom_bank_base(), 0u);
  EXPECT_EQ(r16(c, 0x08000000), 0xFF11) << "reads array";
  EXPECT_EQ(c.read(0x0E000000, 1), 0x22u) << "reads array, bank 0";
  w16(c, 0x08000000, 0x90);
  EXPECT_EQ(r16(c, 0x08000008), 1) << "locked again";

  // J3 lock bits are non-volatile; a JEDEC chip leaves autoselect.
  auto j3 = build("buffered:0016", "none", false);
  ASSERT_TRUE(j3);
  w16(*j3, 0x08020000, 0x60);
  w16(*j3, 0x08020000, 0x01);
  j3->clock().advance(100'000'000);
  j3->power_on();
  w16(*j3, 0x08000000, 0x90);
  EXPECT_EQ(r16(*j3, 0x08020004), 1);
  auto jedec = build("jedec:22c4", "none", false);
  ASSERT_TRUE(jedec);
  jedec->rom_device_at(0)->contents()[2] = 0x33;
  for (const auto& [address, value] : {std::pair{0x08000AAAu, 0xAA}, {0x08000554u, 0x55}, {0x08000AAAu, 0x90}})
    w16(*jedec, address, static_cast<uint16_t>(value));
  ASSERT_EQ(r16(*jedec, 0x08000002), 0x22C4);
  jedec->power_on();
  EXPECT_EQ(r16(*jedec, 0x08000002), 0xFF33);
}

TEST(CartridgeChips, RomFileHoldsEveryPairInCartridgeOrder) {
  namespace fs = std::filesystem;
  fs::path path = fs::path(::testing::TempDir()) / ("chips_rom_" + std::to_string(::getpid()) + ".bin");
  {
    std::ofstream out(path, std::ios::binary);
    std::vector<char> bytes(16u << 20, 0);
    bytes[8u << 20] = 0x42;  // first byte of the second pair
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  auto cart = build("boot-pair:8896:16m", "none", false, path.string());
  ASSERT_TRUE(cart);
  EXPECT_EQ(r16(*cart, 0x08800000), 0x0042);
  w16(*cart, 0x08800000, 0x40);
  w16(*cart, 0x08800000, 0x0002);
  cart->clock().advance(100'000'000);
  w16(*cart, 0x08800000, 0xFF);
  std::string error;
  ASSERT_TRUE(cart->sync(error)) << error;
  std::ifstream in(path, std::ios::binary);
  in.seekg(8u << 20);
  EXPECT_EQ(in.get(), 0x02);
  fs::remove(path);
}
