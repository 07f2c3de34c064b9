// The ROM that CMD_IDENTIFY (0xFFFF0001) finds: kind, size and erase block.
#include <unistd.h>

#include <filesystem>

#include "cartridge_sim_fixture.h"

namespace monitor_test {
namespace {

constexpr uint32_t ROM_BANK_REGISTER = 0x096B592E;

// What every commercially made cartridge carries at offset 4.
const std::vector<uint8_t> HEADER = {0x24, 0xFF, 0xAE, 0x51, 0x69, 0x9A, 0xA2, 0x21,
                                     0x3D, 0x84, 0x82, 0x0A, 0x84, 0xE4, 0x09, 0xAD};

class RomDetection : public CartridgeInSim {
 protected:
  void TearDown() override {
    if (!mask_file_.empty()) std::filesystem::remove(mask_file_);
  }
  // A mask ROM of `size` bytes holding data, with or without the header.
  void start_mask(uint32_t size, bool header, const std::string& save = "sram32k") {
    mask_file_ = (std::filesystem::temp_directory_path() / ("mask_" + std::to_string(::getpid()) + ".rom")).string();
    std::vector<uint8_t> rom(size);
    for (uint32_t i = 0; i < size; ++i) rom[i] = pattern_byte(i, 7);
    if (header) std::copy(HEADER.begin(), HEADER.end(), rom.begin() + 4);
    std::ofstream(mask_file_, std::ios::binary).write(reinterpret_cast<const char*>(rom.data()), size);
    ASSERT_NO_FATAL_FAILURE(start_cart("mask", save, false, mask_file_));
  }
  std::string mask_file_;
};

struct RomCase {
  const char* rom;
  const char* save;
  bool mapper;
  Identification expected;
};

// A plain SRAM lets the mapper probe of the ROM run; a save memory that a byte
// write cannot change (or a banked one) makes cart_flags 2 and so allows the
// bank probes.
const RomCase ROM_CASES[] = {
    {"none", "sram32k", false, {0, 0, 0}},
    {"buffered:0017", "sram32k", false, {2, 0x800000, 0x20000}},
    {"bottom-boot", "sram32k", false, {7, 0x400000, 0x10000}},
    {"top-boot", "sram32k", false, {4, 0x800000, 0x10000}},
    {"buffered-pair:8801:32m", "sram32k", false, {3, 0x2000000, 0x40000}},
    {"buffered-pair:8802:128m", "sram1m", true, {3, 0x8000000, 0x40000}},
    {"buffered-pair:8802:128m", "sram32k", true, {3, 0x2000000, 0x40000}},
    {"buffered-pair:0018:64m", "sram1m", true, {3, 0x4000000, 0x40000}},
    // No mapper: a bank selection reaches the same chips, which must not count
    // as further banks.
    {"buffered-pair:0018", "flash:c209", false, {3, 0x2000000, 0x40000}},
    {"buffered-pair:8802", "none", false, {3, 0x2000000, 0x40000}},
    {"boot-pair:88c4:16m", "sram32k", false, {8, 0x1000000, 0x20000}},
    {"boot-pair:88c5:32m", "sram32k", false, {8, 0x2000000, 0x20000}},
    {"boot-pair:88cd", "sram32k", false, {8, 0x1000000, 0x20000}},
    {"page-pair:16m", "sram32k", false, {9, 0x1000000, 0x20000}},
    {"jedec:22da", "sram32k", false, {5, 0x100000, 0x10000}},
};

TEST_F(RomDetection, EachConfigurationGetsItsKindSizeAndBlock) {
  for (const auto& c : ROM_CASES) {
    SCOPED_TRACE(std::string(c.rom) + " / " + c.save + (c.mapper ? " / mapper" : ""));
    ASSERT_NO_FATAL_FAILURE(start_cart(c.rom, c.save, c.mapper));
    fill_every_chip();
    detect_save();
    EXPECT_EQ(identify(), c.expected);
    // A second identification finds the same.
    EXPECT_EQ(identify(), c.expected);
    expect_quiet();
  }
}

TEST_F(RomDetection, BankProbeOf0x8802StopsAtBank0x800AndEndsInBankZero) {
  ASSERT_NO_FATAL_FAILURE(start_cart("buffered-pair:8802:128m", "sram1m", true));
  detect_save();
  start_trace();
  EXPECT_EQ(identify(), (Identification{3, 0x8000000, 0x40000}));
  const auto banks = values_written_to(ROM_BANK_REGISTER);
  ASSERT_FALSE(banks.empty());
  EXPECT_EQ(banks.back(), 0u);
  EXPECT_GE(std::count(banks.begin(), banks.end(), 0x800u), 1);
  // Bank 0xC00 is not probed (no identifier command reaches it), but its
  // lock bits are cleared: 0x60/0xD0 at every 16 KB.
  ASSERT_EQ(std::count(banks.begin(), banks.end(), 0xC00u), 1);
  bool in_top_bank = false;
  size_t identifier_reads = 0, lock_clears = 0;
  for (const auto& a : trace().accesses()) {
    if (a.write && a.address == ROM_BANK_REGISTER) in_top_bank = a.value == 0xC00;
    if (!in_top_bank || !a.write) continue;
    identifier_reads += a.value == 0x90;
    lock_clears += a.value == 0xD0;
  }
  EXPECT_EQ(identifier_reads, 0u);
  EXPECT_EQ(lock_clears, 4096u);
}

TEST_F(RomDetection, WithCartFlagsOneThe0x8802PairIsNotLookedForInBanks) {
  ASSERT_NO_FATAL_FAILURE(start_cart("buffered-pair:8802:128m", "sram32k", true));
  fill_every_chip();
  detect_save();
  start_trace();
  EXPECT_EQ(identify(), (Identification{3, 0x2000000, 0x40000}));
  EXPECT_EQ(cart_flags(), 1u);
  const auto banks = values_written_to(ROM_BANK_REGISTER);
  EXPECT_EQ(std::count(banks.begin(), banks.end(), 0x400u), 0);
}

TEST_F(RomDetection, MaskRomIsSizedByTheFirstMegabyteThatReadsAsTheEmptyBus) {
  const struct {
    uint32_t size;
    bool header;
    Identification expected;
  } cases[] = {
      {0x400000, true, {1, 0x400000, 0}},
      {0x380000, true, {1, 0x400000, 0}},    // the scan looks at whole megabytes only
      {0x2000000, true, {1, 0x2000000, 0}},  // no empty bus anywhere in the window
      {0x400000, false, {0, 0, 0}},          // no header: not taken for a cartridge
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    ASSERT_NO_FATAL_FAILURE(start_mask(c.size, c.header));
    detect_save();
    EXPECT_EQ(identify(), c.expected);
  }
}

// The identification ends by returning the chips at ROM offsets 0, 8, 16 and
// 24 MB to reading their arrays, each in the way of its kind; with the large
// flash save, that chip gets a read-array command each time as well.
TEST_F(RomDetection, ReadModeWritesEndTheIdentification) {
  using W = std::pair<uint32_t, uint32_t>;  // address, value
  const struct {
    const char* rom;
    const char* save;
    std::vector<W> tail;
  } cases[] = {
      {"buffered:0016", "sram32k", {{0x08000000, 0xFF}, {0x08800000, 0xFF}, {0x09000000, 0xFF}, {0x09800000, 0xFF}}},
      {"buffered-pair:0017",
       "sram32k",
       {{0x08000002, 0xFF},
        {0x08000000, 0xFF},
        {0x08800002, 0xFF},
        {0x08800000, 0xFF},
        {0x09000002, 0xFF},
        {0x09000000, 0xFF},
        {0x09800002, 0xFF},
        {0x09800000, 0xFF}}},
      {"boot-pair:8897",
       "sram32k",
       {{0x08000000, 0xFF},
        {0x08000002, 0xFF},
        {0x08800000, 0xFF},
        {0x08800002, 0xFF},
        {0x09000000, 0xFF},
        {0x09000002, 0xFF},
        {0x09800000, 0xFF},
        {0x09800002, 0xFF}}},
      {"jedec:22da", "sram32k", {{0x08000000, 0xF0}, {0x08800000, 0xF0}, {0x09000000, 0xF0}, {0x09800000, 0xF0}}},
      {"top-boot",
       "flash8m",
       {{0x08000000, 0xFF},
        {0x08000000, 0xFF},
        {0x08800000, 0xFF},
        {0x08000000, 0xFF},
        {0x09000000, 0xFF},
        {0x08000000, 0xFF},
        {0x09800000, 0xFF},
        {0x08000000, 0xFF}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rom);
    ASSERT_NO_FATAL_FAILURE(start_cart(c.rom, c.save));
    detect_save();
    start_trace();
    identify();
    const auto& a = trace().accesses();
    ASSERT_GE(a.size(), c.tail.size());
    std::vector<W> tail;
    for (size_t i = a.size() - c.tail.size(); i < a.size(); ++i) tail.emplace_back(a[i].address, a[i].value);
    EXPECT_EQ(tail, c.tail);
  }
}

TEST_F(RomDetection, ReplyGoesOutBeforeTheReadModeWrites) {
  ASSERT_NO_FATAL_FAILURE(start_cart("buffered:0016", "sram32k"));
  detect_save();
  start_trace();
  record(CMD_IDENTIFY_CODE);
  // Nobody reads the reply yet: the monitor waits on its first word.
  settle();
  EXPECT_TRUE(values_written_to(0x08800000).empty());
  EXPECT_EQ(trace().accesses().back().value, 0x90u) << "the last write is the identifier command";
  EXPECT_EQ(reply(3), (std::vector<uint32_t>{2, 0x400000, 0x20000}));
  settle();
  EXPECT_EQ(values_written_to(0x08800000), (std::vector<uint32_t>{0xFF}));
}

TEST_F(RomDetection, MaskRomGetsNoReadModeWrites) {
  ASSERT_NO_FATAL_FAILURE(start_mask(0x400000, true));
  detect_save();
  start_trace();
  EXPECT_EQ(identify(), (Identification{1, 0x400000, 0}));
  // The last writes are the JEDEC-style test's three cycles.
  const auto& a = trace().accesses();
  ASSERT_GE(a.size(), 3u);
  EXPECT_EQ(a[a.size() - 3].address, 0x08000AAAu);
  EXPECT_EQ(a[a.size() - 2].address, 0x08000554u);
  EXPECT_EQ(a[a.size() - 1].address, 0x08000AAAu);
  EXPECT_EQ(a[a.size() - 1].value, 0x90u);
}

TEST_F(RomDetection, JedecChipBehindAValidHeaderIsNotTakenForAMaskRom) {
  ASSERT_NO_FATAL_FAILURE(start_cart("jedec:22c4", "sram32k"));
  auto* chip = sim_->cartridge().rom_device_at(0);
  ASSERT_NE(chip, nullptr);
  std::copy(HEADER.begin(), HEADER.end(), chip->contents() + 4);
  detect_save();
  EXPECT_EQ(identify(), (Identification{6, 0x200000, 0x10000}));
  // Left in autoselect by the detection, back to its array after the reply.
  EXPECT_EQ(read_mem(0x08000004, 16), HEADER);
}

}  // namespace
}  // namespace monitor_test
