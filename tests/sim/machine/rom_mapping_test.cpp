// The cartridge ROM read as memory while its chips read array, and the
// device model again as soon as anything writes to it.
#include "machine/rom_mapping.h"

#include <cstring>

#include "cart/cart_factory.h"
#include "cart/mask_rom.h"
#include "machine_fixture.h"

namespace tethrasim::test {
namespace {

std::unique_ptr<Cartridge> cartridge(const std::string& rom, const std::string& save = "none", bool mapper = false) {
  CartConfig config;
  std::string error;
  EXPECT_TRUE(parse_cart_config(rom, save, mapper, "", "", config, error)) << error;
  auto cart = build_cartridge(config, error);
  EXPECT_TRUE(cart) << error;
  return cart;
}

// Where the cartridge lets the CPU read plain memory, before and after a write.
TEST(RomMapping, OnlyWhatReadsArrayIsPlainMemory) {
  struct Case {
    const char* what;
    const char *rom, *save;
    bool mapper;
    uint32_t address, size;
    bool memory;
    uint32_t write_at;  // 0: no write
    uint16_t value;
    bool memory_after;
  };
  const Case cases[] = {
      {"a pair reading array, then in identifier mode, through every mirror", "buffered-pair:0018", "none", false,
       0x0A000000, 32u << 20, true, 0x08000000, 0x90, false},
      {"the open bus past a 4 MB chip", "buffered:0016", "none", false, 0x08400000, 1u << 20, false, 0, 0, false},
      {"a range the chip covers only in part", "buffered:0016", "none", false, 0x08300000, 2u << 20, false, 0, 0,
       false},
      {"the EEPROM's decode on a small ROM", "buffered:0016", "eeprom512", false, 0x0D000000, 1u << 20, false, 0, 0,
       false},
      {"the third mirror below the EEPROM", "buffered:0016", "eeprom512", false, 0x0C000000, 4u << 20, true, 0, 0,
       true},
      {"the large flash save, then reading status", "buffered-pair:0017", "flash8m", false, 0x09F00000, 1u << 20, true,
       0x09F00000, 0x70, false},
      {"a mapper unlock under way", "buffered-pair:0018:64m", "sram32k", true, 0x08000000, 32u << 20, true, 0x0930ECA8,
       0x5354, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto cart = cartridge(c.rom, c.save, c.mapper);
    ASSERT_TRUE(cart);
    EXPECT_EQ(cart->rom_memory(c.address, c.size).bytes != nullptr, c.memory);
    if (c.write_at == 0) continue;
    cart->write(c.write_at, 2, c.value);
    EXPECT_EQ(cart->rom_memory(c.address, c.size).bytes != nullptr, c.memory_after);
  }
}

// A mask ROM made from `file` (at most 32 MB), as --rom-file makes it.
std::unique_ptr<Cartridge> mask_cartridge(const std::vector<uint8_t>& file) {
  auto cart = std::make_unique<Cartridge>();
  auto rom = std::make_unique<MaskRom>(static_cast<uint32_t>(file.size()), LogSink{});
  const uint32_t size = rom->size();
  RomSpaceDevice* dev = cart->add_rom_device(0, size, std::move(rom));
  EXPECT_TRUE(dev);
  if (!dev) return nullptr;
  std::copy(file.begin(), file.end(), dev->contents());
  return cart;
}

// A ROM that ends inside a megabyte: the megabyte is memory, with the open bus
// past the ROM's end, as the bus reads it; where it may not be memory, the
// cartridge says why.
TEST(RomMapping, AMaskRomOfAnySizeIsMemoryToItsMegabytesEnd) {
  for (uint32_t size : {484u, 1628u, 37000u, 37001u, 0x100000u + 6}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> file(size, 0x5A);
    auto cart = mask_cartridge(file);
    ASSERT_TRUE(cart);
    const uint32_t last_mb = (size - 1) & ~0xFFFFFu;
    for (uint32_t mirror : {0x08000000u, 0x0A000000u, 0x0C000000u}) {
      const Cartridge::RomMemory m = cart->rom_memory(mirror + last_mb, 1u << 20);
      ASSERT_TRUE(m.bytes) << std::hex << mirror;
      for (uint32_t at : {(size + 1) & ~1u, (size + 3) & ~1u, last_mb + 0xFFFFEu}) {
        const uint32_t in_mb = at - last_mb;
        EXPECT_EQ(m.bytes[in_mb] | m.bytes[in_mb + 1] << 8, cart->read(mirror + at, 2)) << std::hex << at;
      }
    }
    if (size & 1) {
      EXPECT_EQ(cart->read(0x08000000 + size - 1, 2), 0xFF5Au) << "an odd file: 0xFF fills its halfword";
    }
    std::string why;
    EXPECT_FALSE(cart->rom_memory(0x08000000 + last_mb + (1u << 20), 1u << 20, &why).bytes);
    EXPECT_NE(why.find("no ROM answers there"), std::string::npos) << why;
  }
  // The open bus, stated: (address / 2) AND 0xFFFF.
  auto cart = mask_cartridge(std::vector<uint8_t>(37000));
  const uint8_t* image = cart->rom_memory(0x08000000, 1u << 20).bytes;
  EXPECT_EQ(image[37000] | image[37001] << 8, 0x4844);
  EXPECT_EQ(image[0xFFFFE] | image[0xFFFFF] << 8, 0xFFFF);
}

TEST(RomMapping, WhereTheRomMayNotBeMemoryTheCartridgeSaysWhy) {
  const struct {
    const char* what;
    const char *rom, *save;
    bool mapper;
    uint32_t write_at, address;
    uint16_t value;
    const char* why;
  } cases[] = {
      {"identifier mode", "buffered:0016", "none", false, 0x08000000, 0x08000000, 0x90, "do not read array"},
      {"the EEPROM's decode", "buffered:0016", "eeprom512", false, 0, 0x0D000000, 0, "serial EEPROM answers there"},
      {"a mapper unlock", "buffered-pair:0018:64m", "sram32k", true, 0x0930ECA8, 0x08000000, 0x5354,
       "mapper unlock sequence is under way"},
      {"past a 4 MB chip", "buffered:0016", "none", false, 0, 0x08400000, 0, "no ROM answers there"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto cart = cartridge(c.rom, c.save, c.mapper);
    ASSERT_TRUE(cart);
    if (c.write_at) cart->write(c.write_at, 2, c.value);
    std::string why;
    EXPECT_FALSE(cart->rom_memory(c.address, 1u << 20, &why).bytes);
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

RunResult run_until_stopped(Machine& m) {
  for (int slices = 0; slices < 100; ++slices) {
    RunOutcome o = m.run(100'000);
    if (o.result != RunResult::BUDGET_SPENT) return o.result;
  }
  return RunResult::BUDGET_SPENT;
}

TEST(RomMapping, AStoreIntoMemoryReachesTheChipAndReadArrayMakesItMemoryAgain) {
  auto cart = cartridge("buffered:0016");  // one chip: manufacturer 0x89, device 0x0016
  uint8_t* rom = cart->rom_device_at(0)->contents();
  for (uint32_t i = 0; i < 256; ++i) rom[i] = static_cast<uint8_t>(i);
  Machine m(*cart);
  auto program = load_fixture("rom_switching");
  m.boot(program.data(), program.size());

  ASSERT_EQ(run_until_stopped(m), RunResult::STOPPED);
  ASSERT_EQ(m.state(), TargetState::HALTED) << m.stop_reason();
  EXPECT_EQ(m.peek32(0x02030000), 0x7F7Eu);
  EXPECT_EQ(m.peek32(0x02030004), 0x89u) << "the identifier, not the array";
  EXPECT_EQ(m.peek32(0x02030008), 0x16u);
  EXPECT_EQ(m.peek32(0x0203000C), 0x7F7Eu);

  // Memory after the first reads, the device model for the command and the
  // identifier, memory again after read-array.
  EXPECT_EQ(m.rom_mapping().promotions(), 2u);
  EXPECT_EQ(m.rom_mapping().demotions(), 1u);
  EXPECT_TRUE(m.rom_mapping().is_memory(0x08000000));
  EXPECT_TRUE(m.rom_mapping().is_memory(0x080FFFFE));
  EXPECT_FALSE(m.rom_mapping().is_memory(0x08100000)) << "the chip's next megabyte: not read, still the device";
  EXPECT_FALSE(m.rom_mapping().is_memory(0x08400000)) << "past the chip: the open bus";
  // The bus saw the reads before each mapping and the two identifier reads
  // only; both writes reached it.
  const BusCounters& bus = cart->trace().counters();
  EXPECT_EQ(bus.reads_in(BusRegion::ROM_WS0), 2 * RomMapping::READS_BEFORE_MAPPING + 2);
  EXPECT_EQ(bus.writes_in(BusRegion::ROM_WS0), 2u);
}

// Code that ran from the chips and was then programmed there runs as it is
// now: what was translated from the old contents goes with the map's change.
TEST(RomMapping, CodeProgrammedInTheChipsRunsAsProgrammed) {
  auto cart = cartridge("buffered:0016");
  const uint32_t routine[] = {0xE3A00001, 0xE12FFF1E};  // mov r0, #1; bx lr
  std::memcpy(cart->rom_device_at(0)->contents(), routine, sizeof routine);
  Machine m(*cart);
  auto program = load_fixture("rom_rewrite");
  m.boot(program.data(), program.size());

  ASSERT_EQ(run_until_stopped(m), RunResult::STOPPED);
  ASSERT_EQ(m.state(), TargetState::HALTED) << m.stop_reason();
  EXPECT_EQ(m.peek32(0x02030000), 1u);
  EXPECT_EQ(m.peek32(0x02030004), 0u) << "the routine as programmed (mov r0, #0), not its old translation";
}

// A program in the cartridge runs after the firmware's restart into it.
TEST(RomMapping, TheFirmwareRestartRunsTheProgramInTheCartridge) {
  auto cart = cartridge("buffered:0016");
  const auto picture = load_file(CART_PICTURE_BIN);
  ASSERT_FALSE(picture.empty());
  std::copy(picture.begin(), picture.end(), cart->rom_device_at(0)->contents());
  Machine m(*cart);
  auto restart = load_fixture("restart");  // the restart flag it leaves is 0
  m.boot(restart.data(), restart.size());

  ASSERT_EQ(run_until_stopped(m), RunResult::STOPPED);
  ASSERT_EQ(m.state(), TargetState::HALTED) << m.stop_reason();
  EXPECT_NE(m.stop_reason().find("halt (firmware call 2)"), std::string::npos) << m.stop_reason();
  EXPECT_EQ(m.pc() & 0xFF000000, 0x08000000u);
  EXPECT_EQ(m.io_register(0x000), 0x0100u);  // mode 0, background 0
  EXPECT_EQ(m.peek16(0x05000004), 0x021Fu);  // the square's colour
  EXPECT_TRUE(m.rom_mapping().is_memory(0x08000000));
}

// Switched on without the cable's boot, the target runs a mask ROM's
// program of any size, code near the file's end and reads past it included.
TEST(RomMapping, SwitchedOnWithoutTheCableTheTargetRunsAMaskRomOfAnySize) {
  const auto program = load_fixture("cart_37000");
  ASSERT_EQ(program.size(), 37000u);
  auto cart = mask_cartridge(program);
  ASSERT_TRUE(cart);
  Machine m(*cart);
  const uint64_t starts = m.start_count();
  m.power_on_into_cartridge();
  EXPECT_GT(m.start_count(), starts);

  ASSERT_EQ(run_until_stopped(m), RunResult::STOPPED);
  ASSERT_EQ(m.state(), TargetState::HALTED) << m.stop_reason();
  EXPECT_EQ(m.pc() & 0xFFFFF000, 0x08009000u) << "it halted in the code near the file's end";
  EXPECT_EQ(m.peek32(0x02000000), 0xC0DEFACEu);
  EXPECT_EQ(m.peek32(0x02000004), 0x4844u);
  EXPECT_EQ(m.peek32(0x02000008), 0x48454844u);
  EXPECT_EQ(m.peek32(0x0200000C), 0x4844u);
  EXPECT_EQ(m.peek32(0x02000010), 0xFFFFFFFEu);
  EXPECT_TRUE(m.rom_mapping().is_memory(0x08009000)) << "the code ran from memory";

  // The cartridge example, 484 bytes, draws its picture.
  const auto picture = load_file(CART_PICTURE_BIN);
  ASSERT_FALSE(picture.empty());
  auto small = mask_cartridge(picture);
  Machine p(*small);
  p.power_on_into_cartridge();
  ASSERT_EQ(run_until_stopped(p), RunResult::STOPPED);
  ASSERT_EQ(p.state(), TargetState::HALTED) << p.stop_reason();
  EXPECT_EQ(p.peek16(0x05000004), 0x021Fu);  // the square's colour
}

}  // namespace
}  // namespace tethrasim::test
