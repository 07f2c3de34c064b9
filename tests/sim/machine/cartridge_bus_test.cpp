/*
 * Drives the cartridge bus directly, without a processor, and checks which device answers an
 * address, what value comes back and what the access costs. Small fake devices record what reaches
 * them; the cartridge owns them, and the tests keep raw pointers to look inside while it lives. A
 * ROM write passes the mapper first and then goes to the chips with the bank added, while reads
 * get the bank alone. The trace and the clock sit beside this path: they observe each access,
 * whether or not a device answers it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "cart/cartridge.h"
#include "cart/mask_rom.h"
#include "cart/sram.h"

namespace tethrasim {
namespace {

// A ROM-space device that answers its cartridge offset and records writes.
class EchoRom : public RomSpaceDevice {
 public:
  explicit EchoRom(uint32_t size) : size_(size) {}
  std::vector<std::pair<uint32_t, uint16_t>> writes;
  // The answer carries offset bits 16 and up, enough to show the bank: offset 0x02010000 reads
  // 0x8201. Bit 15 is set to tell it from the open bus values of low addresses.
  uint16_t read16(uint32_t offset) override { return static_cast<uint16_t>(0x8000 | (offset >> 16)); }
  void write16(uint32_t offset, uint16_t value) override { writes.emplace_back(offset, value); }
  uint8_t* contents() override { return nullptr; }
  uint32_t size() const override { return size_; }

 private:
  uint32_t size_;
};

class CountingEeprom : public EepromDevice {
 public:
  int reads = 0;
  std::vector<uint16_t> units;
  // Each read returns a new value and counts itself, so reads is the number of units the bus
  // fetched.
  uint16_t read_unit() override { return static_cast<uint16_t>(0xE000 | reads++); }
  void write_unit(uint16_t value) override { units.push_back(value); }
  uint8_t* contents() override { return nullptr; }
  uint32_t size() const override { return 0; }
};

class FixedMapper : public Mapper {
 public:
  // Returning true consumes the write and false lets it go on to the chips. Both are recorded, so
  // seen holds all that passed through.
  bool take_write(uint32_t window_offset, uint16_t value) override {
    seen.emplace_back(window_offset, value);
    return window_offset == 0x01E24680;  // its one register
  }
  // The bank starts at 32 MB, so an access that ignored it would show up at once as a low offset.
  uint32_t rom_bank_base() const override { return 0x02000000; }
  uint32_t save_bank() const override { return 0; }
  std::vector<std::pair<uint32_t, uint16_t>> seen;
};

// With no device the bus still holds the address: a halfword reads (address >> 1) & 0xFFFF. For
// 0x0812345A that is 0x91A2D cut to 0x1A2D. A word joins two such halfwords, and a byte is its
// half of one: 0x08000201 takes the high byte of 0x0100.
TEST(CartridgeBus, OpenBusWhereNothingAnswers) {
  Cartridge cart;
  const struct {
    uint32_t address;
    unsigned size;
    uint32_t value;
  } cases[] = {
      {0x08000000, 2, 0x0000}, {0x08000002, 2, 0x0001}, {0x0812345A, 2, 0x1A2D}, {0x08000004, 4, 0x00030002},
      {0x0A000010, 2, 0x0008}, {0x0DFFFFFE, 2, 0xFFFF}, {0x08000003, 1, 0x00},   {0x08000201, 1, 0x01},
  };
  for (const auto& c : cases) EXPECT_EQ(cart.read(c.address, c.size), c.value) << std::hex << c.address;
}

TEST(CartridgeBus, MaskRomThroughAllThreeMirrorsAndOpenBusPastItsEnd) {
  Cartridge cart;
  auto rom = std::make_unique<MaskRom>(6, LogSink{});
  const uint8_t bytes[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  std::copy(std::begin(bytes), std::end(bytes), rom->contents());
  // The cartridge takes ownership below; this pointer stays good because cart outlives its uses.
  MaskRom* raw = rom.get();
  ASSERT_NE(cart.add_rom_device(0, 6, std::move(rom)), nullptr);
  EXPECT_EQ(cart.read(0x08000000, 2), 0x2211u);
  EXPECT_EQ(cart.read(0x0A000000, 2), 0x2211u);
  EXPECT_EQ(cart.read(0x0C000002, 2), 0x4433u);
  // The device ends at offset 6, in the middle of this word. The low half is the ROM's 0x6655 and
  // the high half is open bus, 6 >> 1 = 3.
  EXPECT_EQ(cart.read(0x08000004, 4), 0x00036655u);  // last halfword, then open bus
  EXPECT_EQ(cart.read(0x08000001, 1), 0x22u);
  cart.write(0x08000000, 2, 0x00FF);
  EXPECT_EQ(cart.read(0x08000000, 2), 0x2211u);
  EXPECT_EQ(raw->ignored_writes(), 1u);
}

TEST(CartridgeBus, SaveWindowReplicatesReadsAndTakesOneByteFromEachWrite) {
  Cartridge cart;
  cart.set_save(std::make_unique<Sram>(64 * 1024));
  cart.write(0x0E000005, 1, 0xAB);
  EXPECT_EQ(cart.read(0x0E000005, 1), 0xABu);
  EXPECT_EQ(cart.read(0x0E010005, 1), 0xABu);  // mirrored every 64 KB
  EXPECT_EQ(cart.read(0x0FFF0005, 1), 0xABu);
  // The save bus is 8 bits wide, so one byte is fetched and repeated across the wider value.
  EXPECT_EQ(cart.read(0x0E000005, 2), 0xABABu);
  EXPECT_EQ(cart.read(0x0E000005, 4), 0xABABABABu);

  const struct {
    uint32_t address;
    unsigned size;
    uint32_t value;
    uint8_t stored;
  } writes[] = {
      {0x0E000010, 2, 0x1234, 0x34},     {0x0E000012, 2, 0x1234, 0x34},     {0x0E000020, 4, 0x11223344, 0x44},
      {0x0E000021, 4, 0x11223344, 0x33}, {0x0E000022, 4, 0x11223344, 0x22}, {0x0E000023, 4, 0x11223344, 0x11},
      {0x0E000031, 2, 0xA1B2, 0xA1},
  };
  for (const auto& w : writes) {
    cart.write(w.address, w.size, w.value);
    // The stored byte is the one in the lane of the address: 0x11223344 written at an address
    // ending in 1 is shifted right by 8 and leaves 0x33. Reading the device itself keeps the read
    // path out of this check.
    EXPECT_EQ(cart.save()->read8(w.address & 0xFFFF), w.stored) << std::hex << w.address;
  }
}

TEST(CartridgeBus, Sram32kRepeatsTwiceInTheWindowAndNoSaveFloatsHigh) {
  Cartridge cart;
  EXPECT_EQ(cart.read(0x0E001234, 1), 0xFFu);
  EXPECT_EQ(cart.read(0x0E001234, 4), 0xFFFFFFFFu);
  cart.set_save(std::make_unique<Sram>(32 * 1024));
  cart.write(0x0E000010, 1, 0x5A);
  // The 32 KB chip ignores address bit 15, so 0x8010 and 0x0010 are the same cell.
  EXPECT_EQ(cart.read(0x0E008010, 1), 0x5Au);
  cart.write(0x0E00FFFF, 1, 0xC3);
  EXPECT_EQ(cart.read(0x0E007FFF, 1), 0xC3u);
}

// Up to 16 MB of ROM, the EEPROM answers in the whole 0x0D range. With 32 MB it keeps only the
// last 256 bytes, from 0x0DFFFF00, so 0x0DFFFEFE still belongs to the ROM. The same offset in
// another mirror never selects it.
TEST(CartridgeBus, EepromDecodeDependsOnTheRomSize) {
  const struct {
    uint32_t rom_size;
    uint32_t address;
    bool eeprom;
  } cases[] = {
      {0, 0x0D000000, true},          {16u << 20, 0x0D000000, true},  {16u << 20, 0x0DFFFFFE, true},
      {32u << 20, 0x0D000000, false}, {32u << 20, 0x0DFFFEFE, false}, {32u << 20, 0x0DFFFF00, true},
      {32u << 20, 0x09FFFF00, false}, {0, 0x0C000000, false},
  };
  for (const auto& c : cases) {
    Cartridge cart;
    if (c.rom_size) cart.add_rom_device(0, c.rom_size, std::make_unique<EchoRom>(c.rom_size));
    auto eeprom = std::make_unique<CountingEeprom>();
    CountingEeprom* e = eeprom.get();
    cart.set_eeprom(std::move(eeprom));
    uint32_t value = cart.read(c.address, 2);
    cart.write(c.address, 2, 1);
    EXPECT_EQ(e->reads == 1 && e->units.size() == 1, c.eeprom)
        << std::hex << c.address << " with ROM " << c.rom_size << " read 0x" << value;
  }
}

TEST(CartridgeBus, MapperSitsOnTheWritePathAndItsBankOnEveryMirror) {
  Cartridge cart;
  auto rom = std::make_unique<EchoRom>(64u << 20);
  EchoRom* chips = rom.get();
  cart.add_rom_device(0, 64u << 20, std::move(rom));
  auto mapper = std::make_unique<FixedMapper>();
  FixedMapper* m = mapper.get();
  cart.set_mapper(std::move(mapper));

  EXPECT_EQ(cart.read(0x08000000, 2), 0x8200u);  // offset 0x02000000
  EXPECT_EQ(cart.read(0x0A010000, 2), 0x8201u);
  EXPECT_EQ(cart.read(0x0C000000, 2), 0x8200u);

  cart.write(0x09E24680, 2, 0x9413);  // taken by the mapper
  cart.write(0x08000100, 2, 0x00FF);  // reaches the chips, banked
  cart.write(0x08000204, 4, 0x00AA0055);
  // Three writes make four entries, since the 32-bit one is split into halfwords before the mapper
  // sees it.
  ASSERT_EQ(m->seen.size(), 4u);
  EXPECT_EQ(m->seen[0], std::make_pair(0x01E24680u, uint16_t{0x9413}));
  EXPECT_EQ(m->seen[1], std::make_pair(0x00000100u, uint16_t{0x00FF}));
  using W = std::pair<uint32_t, uint16_t>;
  // The mapper's own write is absent. The split word arrives low half first, at 0x204 and then
  // 0x206, both moved up by the bank.
  EXPECT_EQ(chips->writes, (std::vector<W>{{0x02000100, 0x00FF}, {0x02000204, 0x0055}, {0x02000206, 0x00AA}}));
}

TEST(CartridgeBus, TraceRecordsWritesAndOptionallyReadsWithCounters) {
  Cartridge cart;
  cart.trace().keep_in_memory(true);
  cart.write(0x08000010, 2, 0x00FF);
  cart.read(0x08000010, 2);
  cart.write(0x0E005555, 1, 0xAA);
  cart.read(0x0C000000, 4);
  // Four accesses were made but only the two writes are recorded. The counters below include the
  // reads too, and count a 32-bit read once although it takes two halfwords.
  ASSERT_EQ(cart.trace().accesses().size(), 2u);
  const BusAccess& w = cart.trace().accesses()[0];
  EXPECT_TRUE(w.write);
  EXPECT_EQ(w.address, 0x08000010u);
  EXPECT_EQ(w.width, 16);
  EXPECT_EQ(w.value, 0x00FFu);
  EXPECT_EQ(cart.trace().accesses()[1].region, BusRegion::SAVE);
  const BusCounters& n = cart.trace().counters();
  EXPECT_EQ(n.writes_in(BusRegion::ROM_WS0), 1u);
  EXPECT_EQ(n.reads_in(BusRegion::ROM_WS0), 1u);
  EXPECT_EQ(n.reads_in(BusRegion::ROM_WS2), 1u);
  EXPECT_EQ(n.writes_in(BusRegion::SAVE), 1u);

  cart.trace().include_reads(true);
  cart.read(0x0A000002, 2);
  ASSERT_EQ(cart.trace().accesses().size(), 3u);
  EXPECT_FALSE(cart.trace().accesses()[2].write);
  EXPECT_EQ(cart.trace().accesses()[2].value, 0x0001u);
}

TEST(CartridgeBus, TraceFileGetsOneLinePerRecordedAccess) {
  std::string path = ::testing::TempDir() + "bus_trace_" + std::to_string(::getpid()) + ".txt";
  Cartridge cart;
  std::string error;
  ASSERT_TRUE(cart.trace().open_file(path, error)) << error;
  cart.set_wait_control(0x0314);
  cart.write(0x08000AAA, 2, 0x00AA);
  cart.read(0x08000000, 2);  // reads not included
  cart.write(0x0E005555, 1, 0x90);
  // Closing flushes the file, so both lines are there to read.
  cart.trace().close_file();
  std::ifstream in(path);
  std::string a, b, extra;
  std::getline(in, a);
  std::getline(in, b);
  EXPECT_FALSE(std::getline(in, extra));
  EXPECT_EQ(a, "4 W16 0x08000AAA 0x00AA rom0");
  // The first number is the clock after the access. The first write ends at 4, the unlisted read
  // moves it to 8, and the save write takes 5 more: 13.
  EXPECT_EQ(b, "13 W8 0x0E005555 0x90 save");
  std::remove(path.c_str());
  EXPECT_FALSE(cart.trace().open_file("/nonexistent-dir/trace.txt", error));
  EXPECT_NE(error.find("/nonexistent-dir/trace.txt"), std::string::npos);
}

TEST(CartridgeBus, AccessesAdvanceTheClockByTheWaitStates) {
  Cartridge cart;
  cart.set_wait_control(0x0314);
  const struct {
    uint32_t address;
    unsigned size;
    uint64_t cycles;
  } cases[] = {
      {0x08000000, 2, 4},   // state 0: 3 + 1
      {0x08000000, 4, 6},   // and a second access at 1 + 1
      {0x0A000000, 2, 5},   // state 1: 4 + 1
      {0x0C000000, 4, 18},  // state 2: (8 + 1) + (8 + 1)
      {0x0E000000, 1, 5},   // save window: 4 + 1
      {0x0E000000, 4, 5},   // one access on the 8-bit bus whatever the width
  };
  for (const auto& c : cases) {
    // The clock runs on through all the cases, so only the difference belongs to this access. Each
    // one pays the full first-access time again, even right after a read of the same address.
    uint64_t before = cart.clock().now();
    cart.read(c.address, c.size);
    EXPECT_EQ(cart.clock().now() - before, c.cycles) << std::hex << c.address << " size " << c.size;
  }
}

}  // namespace
}  // namespace tethrasim
