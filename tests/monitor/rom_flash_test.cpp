// The flash ROM commands through the bus trace and the chips' contents:
// CMD_ERASE_BLOCK (0xFFFF0003), CMD_PROGRAM_ROM (0xFFFF0005) and
// CMD_PROGRAM_ROM_NOERASE (0xFFFF0004), CMD_READ_ROM (0xFFFF0012),
// CMD_ROM_USED_SIZE (0xFFFF0020) and the report of the last erase or
// programming command, CMD_ROM_WRITE_REPORT (0xFFFF0022).
#include <algorithm>

#include "cartridge_sim_fixture.h"

namespace monitor_test {
namespace {

constexpr uint32_t ERASE_BLOCK = 0xFFFF0003;
constexpr uint32_t PROGRAM_NOERASE = 0xFFFF0004;
constexpr uint32_t PROGRAM = 0xFFFF0005;
constexpr uint32_t READ_ROM = 0xFFFF0012;
constexpr uint32_t USED_SIZE = 0xFFFF0020;
constexpr uint32_t WRITE_REPORT = 0xFFFF0022;
constexpr uint32_t DONE = 0x454E4F44;
constexpr uint32_t ROM_BANK_REGISTER = 0x096B592E;

std::vector<uint8_t> bytes_of(const std::vector<uint32_t>& words, uint32_t n) {
  std::vector<uint8_t> bytes;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
  bytes.resize(n);
  return bytes;
}

std::vector<uint8_t> pattern(uint32_t n, unsigned seed) {
  std::vector<uint8_t> bytes(n);
  for (uint32_t i = 0; i < n; ++i) bytes[i] = pattern_byte(i, seed);
  return bytes;
}

class RomFlash : public CartridgeInSim {
 protected:
  void start_flash(const std::string& rom, bool mapper = false, const std::string& save = "sram32k") {
    ASSERT_NO_FATAL_FAILURE(start_cart(rom, save, mapper));
    fill_every_chip();
    bring_up();
  }
  uint32_t erase(uint32_t offset) {
    record(ERASE_BLOCK, offset);
    const uint32_t reply = reply_word();
    settle();
    return reply;
  }
  void program(uint32_t code, uint32_t offset, const std::vector<uint8_t>& data) {
    record(code, offset, static_cast<uint32_t>(data.size()));
    send(words_of(data));
    settle();
  }
  std::vector<uint8_t> read_rom(uint32_t offset, uint32_t n) {
    record(READ_ROM, 0x08000000 + offset, n);
    std::vector<uint32_t> words;
    for (uint32_t left = (n + 3) / 4; left != 0;) {  // a read message asks for 65,535 words at most
      const uint32_t run = std::min(left, 0x4000u);
      const auto part = reply(run);
      words.insert(words.end(), part.begin(), part.end());
      left -= run;
    }
    return bytes_of(words, n);
  }
  std::vector<uint32_t> write_report() {
    record(WRITE_REPORT);
    return reply(2);
  }
  // The addresses of the writes of `value`, in order.
  std::vector<uint32_t> addresses_of(uint32_t value) {
    std::vector<uint32_t> out;
    for (const auto& a : trace().accesses())
      if (a.write && a.value == value) out.push_back(a.address);
    return out;
  }
  // ROM bytes from a copy of the chips, across devices.
  static std::vector<uint8_t> cart_bytes(const std::vector<ChipContents>& chips, uint32_t offset, uint32_t n) {
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < n; ++i) {
      const auto byte = rom_bytes(chips, offset + i, 1);
      if (byte.empty()) return {};
      out.push_back(byte[0]);
    }
    return out;
  }
};

TEST_F(RomFlash, BlankBlockGetsNoCommandAndStillTheReply) {
  ASSERT_NO_FATAL_FAILURE(start_cart("buffered-pair:0017", "sram32k"));
  bring_up();
  start_trace();
  EXPECT_EQ(erase(0x40000), DONE);
  // The read-mode writes after the reply, nothing else.
  EXPECT_EQ(values_written_to(0x08040000), (std::vector<uint32_t>{0xFF}));
  EXPECT_EQ(values_written_to(0x08040002), (std::vector<uint32_t>{0xFF}));
  EXPECT_EQ(trace().counters().writes_in(tethrasim::BusRegion::ROM_WS0), 2u);
  EXPECT_EQ(write_report(), (std::vector<uint32_t>{0, 0}));
}

// Where the erase commands go for a block that holds data: the unit the kind
// rounds to, or each block or sector of a parameter area.
TEST_F(RomFlash, EraseGoesToTheKindsUnitOrParameterBlocks) {
  const struct {
    const char* rom;
    uint32_t offset;
    uint32_t command;  // 0x20 Intel-style block erase, 0x30 JEDEC-style sector erase
    std::vector<uint32_t> addresses;
    uint32_t erased_from, erased_bytes;
  } cases[] = {
      {"jedec:22c4", 0x1FC000, 0x30, {0x081F0000, 0x081F8000, 0x081FA000, 0x081FC000}, 0x1F0000, 0x10000},
      {"top-boot",
       0x7F2000,
       0x20,
       {0x087F0000, 0x087F2000, 0x087F4000, 0x087F6000, 0x087F8000, 0x087FA000, 0x087FC000, 0x087FE000},
       0x7F0000,
       0x10000},
      {"bottom-boot", 0x10000, 0x20, {0x08010000}, 0x10000, 0x10000},
      // 0x8897: top_boot 0, so the area at 8 MB is a parameter area.
      {"boot-pair:8897:16m",
       0x800000,
       0x20,
       {0x08800000, 0x08800002, 0x08804000, 0x08804002, 0x08808000, 0x08808002, 0x0880C000, 0x0880C002, 0x08810000,
        0x08810002, 0x08814000, 0x08814002, 0x08818000, 0x08818002, 0x0881C000, 0x0881C002},
       0x800000,
       0x20000},
      // Rounded down to the pair's 128 KB unit.
      {"boot-pair:8896", 0x30000, 0x20, {0x08020000, 0x08020002}, 0x20000, 0x20000},
      // Kinds 2 and 3 erase at the address as given.
      {"buffered:0016", 0x20000, 0x20, {0x08020000}, 0x20000, 0x20000},
      {"buffered-pair:0016", 0x40000, 0x20, {0x08040000, 0x08040002}, 0x40000, 0x40000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rom) + " at " + std::to_string(c.offset));
    ASSERT_NO_FATAL_FAILURE(start_flash(c.rom));
    const auto before = copy_every_chip();
    start_trace();
    EXPECT_EQ(erase(c.offset), DONE);
    EXPECT_EQ(addresses_of(c.command), c.addresses);
    EXPECT_EQ(write_report(), (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(read_rom(c.erased_from, c.erased_bytes), std::vector<uint8_t>(c.erased_bytes, 0xFF));
    // The bytes on either side keep their data (where the chips go on).
    for (const uint32_t beside : {c.erased_from - 4, c.erased_from + c.erased_bytes}) {
      const auto kept = rom_bytes(before, beside, 4);
      if (!kept.empty()) {
        EXPECT_EQ(read_rom(beside, 4), kept) << beside;
      }
    }
  }
}

// The blank check from an offset that is not word-aligned reads no word across it.
TEST_F(RomFlash, EraseFromAHalfwayWordOffset) {
  ASSERT_NO_FATAL_FAILURE(start_flash("buffered:0016"));
  EXPECT_EQ(erase(0x40002), DONE);
  EXPECT_EQ(write_report(), (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(read_rom(0x40000, 0x20000), std::vector<uint8_t>(0x20000, 0xFF));
  expect_quiet();
}

TEST_F(RomFlash, BufferedChipUsesItsBufferOnlyOnAlignedRunsOfSixteen) {
  ASSERT_NO_FATAL_FAILURE(start_flash("buffered:0016"));
  ASSERT_EQ(erase(0), DONE);
  std::vector<uint8_t> data(80);
  for (uint32_t i = 0; i < 40; ++i) {
    data[2 * i] = static_cast<uint8_t>(i);
    data[2 * i + 1] = 0xA5;
  }
  start_trace();
  program(PROGRAM_NOERASE, 0x2006, data);  // window index 0x1003, 40 halfwords
  std::vector<uint32_t> words;
  for (uint32_t a = 0x08002006; a < 0x08002020; a += 2) words.push_back(a);
  for (uint32_t a = 0x08002040; a < 0x08002056; a += 2) words.push_back(a);
  EXPECT_EQ(addresses_of(0x40), words);  // 13 word programs, then 11
  EXPECT_EQ(addresses_of(0xE8), (std::vector<uint32_t>{0x08002020}));
  EXPECT_EQ(values_written_to(0x08002020)[1], 0x0Fu) << "16 halfwords follow";
  std::vector<uint8_t> expected = {0xFF, 0xFF};
  expected.insert(expected.end(), data.begin(), data.end());
  expected.insert(expected.end(), {0xFF, 0xFF});
  EXPECT_EQ(read_rom(0x2004, 84), expected);
  EXPECT_EQ(write_report(), (std::vector<uint32_t>{0, 0}));
}

// Every kind: CMD_PROGRAM_ROM over used blocks erases them first, programs
// the data, and nothing past it; a piece that ends in a part unit (kinds 3, 8
// and 9) programs only its own halfwords.
TEST_F(RomFlash, ProgramOverUsedBlocksReadsBackAndLeavesTheRestErased) {
  const struct {
    const char* rom;
    uint32_t offset;
  } cases[] = {
      {"buffered:0016", 0x20000}, {"buffered-pair:0016", 0x40000}, {"top-boot", 0x7F0000},  {"jedec:22da", 0xF0000},
      {"bottom-boot", 0},         {"boot-pair:8896", 0x20000},     {"page-pair", 0x7E0000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rom);
    ASSERT_NO_FATAL_FAILURE(start_flash(c.rom));
    // Two whole pieces and a part one; the buffer holds the second piece's
    // data past the third's end.
    const auto data = pattern(0x8000 + 0x2E, 3);
    program(PROGRAM, c.offset, data);
    EXPECT_EQ(write_report(), (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(read_rom(c.offset, static_cast<uint32_t>(data.size())), data);
    EXPECT_EQ(read_rom(c.offset + static_cast<uint32_t>(data.size()), 0x200), std::vector<uint8_t>(0x200, 0xFF));
    expect_quiet();
  }
}

// An erase long enough for the link to fill the whole ring behind it (two
// pieces) while the chips work: every unit is still written from, and read
// back against, its own data.
TEST_F(RomFlash, DataTheLinkBroughtDuringALongEraseGoWhereTheyBelong) {
  time_scale = 0.2;  // a 0.2 s erase: the link's time for 12,500 words
  ASSERT_NO_FATAL_FAILURE(start_flash("buffered-pair:0016"));
  const auto data = pattern(0xC000, 4);
  program(PROGRAM, 0x40000, data);
  EXPECT_EQ(write_report(), (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(read_rom(0x40000, 0xC000), data);
}

// A host that stops sending in the middle of the data (a run killed) leaves
// the monitor waiting for the link while units overlap it, and the next
// run's bring-up starts the target anew: wherever the words stop, the next
// identification finds the flash as before.
TEST_F(RomFlash, AHostThatStopsInTheDataLeavesTheChipsForTheNextRun) {
  ASSERT_NO_FATAL_FAILURE(start_flash("buffered-pair:0016"));
  const Identification first = identify();
  const auto data = words_of(pattern(0x4000, 5));
  for (uint32_t sent = 12; sent < 52; ++sent) {
    SCOPED_TRACE("words sent: " + std::to_string(sent));
    record(PROGRAM, 0x40000, 0x4000);
    send(std::vector<uint32_t>(data.begin(), data.begin() + sent));
    settle();
    ASSERT_TRUE(link_->upload(read_file(MONITOR_BIN)));
    settle();
    EXPECT_EQ(identify(), first);
  }
}

// Little of the page-program pair's command set is known: its status is
// cleared (0x50) before an erase or a piece only when it shows an error bit,
// and then only on the chip that shows it.
TEST_F(RomFlash, PagePairStatusIsClearedOnlyWhenItShowsAnError) {
  ASSERT_NO_FATAL_FAILURE(start_flash("page-pair"));
  const std::vector<uint8_t> data(0x4000, 0x11);  // no halfword of the data reads as 0x50
  start_trace();
  program(PROGRAM, 0x20000, data);
  EXPECT_EQ(write_report(), (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(addresses_of(0x50), std::vector<uint32_t>{}) << "a clean status is left alone";

  // An erase set-up with a wrong confirm: the low chip's status shows a
  // command-sequence error until it is cleared.
  auto* chips = sim_->cartridge().rom_device_at(0x40000);
  chips->write16(0x40000, 0x20);
  chips->write16(0x40000, 0xFF);
  start_trace();
  program(PROGRAM, 0x40000, data);
  EXPECT_EQ(write_report(), (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(addresses_of(0x50), (std::vector<uint32_t>{0x08040000}));
  EXPECT_EQ(read_rom(0x40000, 0x4000), data);
  expect_quiet();
}

TEST_F(RomFlash, ZeroLengthTouchesNoFlash) {
  ASSERT_NO_FATAL_FAILURE(start_flash("buffered:0016"));
  const auto before = read_rom(0, 0x20000);
  start_trace();
  program(PROGRAM, 0, {});
  EXPECT_EQ(trace().counters().writes_in(tethrasim::BusRegion::ROM_WS0), 0u);
  EXPECT_EQ(read_rom(0, 0x20000), before);
}

TEST_F(RomFlash, RomWithoutFlashTakesEveryWordAndProgramsNothing) {
  ASSERT_NO_FATAL_FAILURE(start_flash("none"));
  start_trace();
  program(PROGRAM, 0, pattern(0x4000 + 10, 1));
  EXPECT_EQ(trace().counters().writes_in(tethrasim::BusRegion::ROM_WS0), 0u);
  EXPECT_LE(cart_flags(), 2u) << "the next record is read as one";
  expect_quiet();
}

TEST_F(RomFlash, ReadStartsInTheBankOfItsAddressAndGoesOnIntoTheNext) {
  ASSERT_NO_FATAL_FAILURE(start_flash("buffered-pair:0018:64m", true, "sram1m"));
  const auto chips = copy_every_chip();
  start_trace();
  EXPECT_EQ(read_rom(0x2100000, 8), cart_bytes(chips, 0x2100000, 8));
  EXPECT_EQ(values_written_to(ROM_BANK_REGISTER), (std::vector<uint32_t>{0x400}));
  EXPECT_EQ(read_rom(0x1FFFFF8, 16), cart_bytes(chips, 0x1FFFFF8, 16));
  // Not word-aligned: one word holds bytes of both banks.
  EXPECT_EQ(read_rom(0x1FFFFFD, 7), cart_bytes(chips, 0x1FFFFFD, 7));
  EXPECT_EQ(read_rom(1, 5), cart_bytes(chips, 1, 5));
  record(READ_ROM, 0x08000000, 5);
  EXPECT_EQ(reply(2).size(), 2u);
  expect_quiet();
}

TEST_F(RomFlash, UsedSizeCountsTheErasedStepsAtTheEnd) {
  ASSERT_NO_FATAL_FAILURE(start_cart("buffered-pair:0016", "sram32k"));
  bring_up();
  record(USED_SIZE);
  EXPECT_EQ(reply_word(), 0x800000u);
  uint8_t* rom = sim_->cartridge().rom_device_at(0)->contents();
  std::fill(rom, rom + 0x100000, 0x5A);
  record(USED_SIZE);
  EXPECT_EQ(reply_word(), 0x700000u);
  rom[0x7FFFFE] = 0;
  record(USED_SIZE);
  EXPECT_EQ(reply_word(), 0u);
}

TEST_F(RomFlash, UsedSizeScansAMappedRomBankByBankFromTheTop) {
  ASSERT_NO_FATAL_FAILURE(start_cart("buffered-pair:0018:64m", "sram1m", true));
  bring_up();
  auto& cart = sim_->cartridge();
  std::fill(cart.rom_device_at(0)->contents(), cart.rom_device_at(0)->contents() + 0x1800000, 0x11);
  start_trace();
  record(USED_SIZE);
  EXPECT_EQ(reply_word(), 0x2800000u);
  EXPECT_EQ(values_written_to(ROM_BANK_REGISTER), (std::vector<uint32_t>{0x400, 0}));
}

TEST_F(RomFlash, ProgramSelectsTheBankOfItsPiece) {
  ASSERT_NO_FATAL_FAILURE(start_flash("buffered-pair:0018:64m", true, "sram1m"));
  const auto data = pattern(0x40, 9);
  start_trace();
  program(PROGRAM, 0x2040000, data);
  EXPECT_EQ(values_written_to(ROM_BANK_REGISTER), (std::vector<uint32_t>{0x400}));
  EXPECT_EQ(read_rom(0x2040000, 0x40), data);
}

// A piece that runs over a 32 MB boundary goes on in the next bank, not at
// the start of its own.
TEST_F(RomFlash, PieceAcrossABankBoundaryGoesOnInTheNextBank) {
  ASSERT_NO_FATAL_FAILURE(start_flash("buffered-pair:0018:64m", true, "sram1m"));
  ASSERT_EQ(erase(0x1FC0000), DONE);
  ASSERT_EQ(erase(0x2000000), DONE);
  const auto bank_starts = copy_every_chip();
  const auto data = pattern(0x2000, 8);
  start_trace();
  program(PROGRAM_NOERASE, 0x1FFF000, data);
  EXPECT_EQ(write_report(), (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(values_written_to(ROM_BANK_REGISTER), (std::vector<uint32_t>{0, 0x400}));
  EXPECT_EQ(read_rom(0x1FFF000, 0x2000), data);
  EXPECT_EQ(read_rom(0, 0x1000), cart_bytes(bank_starts, 0, 0x1000));
  EXPECT_EQ(read_rom(0x2001000, 0x40), std::vector<uint8_t>(0x40, 0xFF));
}

// A chip that got ready only after its poll ran out is left reading status:
// the reads that follow must see its array, not status words.
TEST_F(RomFlash, ReadsAfterAChipThatNeverGotReadySeeTheArray) {
  ASSERT_NO_FATAL_FAILURE(start_cart("buffered-pair:0018", "sram32k"));
  bring_up();
  uint8_t* rom = sim_->cartridge().rom_device_at(0)->contents();
  std::fill(rom, rom + 0x400, 0x5A);  // a header that is no blank flash
  bring_up();
  ASSERT_EQ(cart_flags(), 0u);
  const auto data = pattern(0x4000, 7);
  sim_->set_chips_never_ready(true);
  program(PROGRAM, 0x1FFC000, data);
  EXPECT_EQ(write_report(), (std::vector<uint32_t>{0x300, 0x1FFC000}));
  sim_->set_chips_never_ready(false);
  // The first buffer of each chip was taken before the chips hung.
  std::vector<uint8_t> expected(0x80, 0xFF);
  std::copy(data.begin(), data.begin() + 0x40, expected.begin());
  EXPECT_EQ(read_rom(0x1FFC000, 0x80), expected);
  record(USED_SIZE);
  EXPECT_EQ(reply_word(), 0x3FC0u);
  // The identification's first probe compares ROM words across a bank switch.
  sim_->set_chips_never_ready(true);
  program(PROGRAM, 0x1FF8000, data);
  EXPECT_EQ(write_report(), (std::vector<uint32_t>{0x300, 0x1FF8000}));
  sim_->set_chips_never_ready(false);
  bring_up();
  EXPECT_EQ(cart_flags(), 0u);
}

// A failure is reported with the ROM offset of the first operation that
// failed; the command still takes in all its data.
TEST_F(RomFlash, LockedBlockAndChipNeverReadyAreReported) {
  ASSERT_NO_FATAL_FAILURE(start_flash("buffered:0016"));
  std::string error;
  ASSERT_TRUE(sim_->lock_rom_block(0x40000, error)) << error;

  program(PROGRAM, 0x40000, pattern(0x8000, 4));
  // Erase error with the lock bit: status 0xA2.
  EXPECT_EQ(write_report(), (std::vector<uint32_t>{0x1A2, 0x40000}));
  program(PROGRAM_NOERASE, 0x40010, pattern(0x20, 4));
  // Program error with the lock bit: 0x92, at the first word program.
  EXPECT_EQ(write_report(), (std::vector<uint32_t>{0x192, 0x40010}));
  EXPECT_NE(cart_flags(), 0xDEADDEADu) << "the next record is read as one";

  // The chip still holds those error bits; they do not fail a good write.
  uint8_t* rom = sim_->cartridge().rom_device_at(0)->contents();
  std::fill(rom + 0x80000, rom + 0x84000, 0xFF);
  const auto data = pattern(0x4000, 5);
  program(PROGRAM_NOERASE, 0x80000, data);
  EXPECT_EQ(write_report(), (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(read_rom(0x80000, 0x4000), data);

  erase(0xC0000);
  sim_->set_chips_never_ready(true);
  program(PROGRAM, 0xC0000, pattern(0x8000, 6));
  EXPECT_EQ(write_report(), (std::vector<uint32_t>{0x300, 0xC0000}));
  EXPECT_NE(cart_flags(), 0xDEADDEADu);
  sim_->set_chips_never_ready(false);
  program(PROGRAM, 0xC0000, data);
  EXPECT_EQ(write_report(), (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(read_rom(0xC0000, 0x4000), data);
}

TEST_F(RomFlash, JedecProgramOfAOneOverAZeroTimesOut) {
  ASSERT_NO_FATAL_FAILURE(start_flash("jedec:22da"));
  erase(0);
  program(PROGRAM_NOERASE, 0x100, {0x00, 0x00});
  program(PROGRAM_NOERASE, 0x100, {0xFF, 0xFF, 0x12, 0x34});
  EXPECT_EQ(write_report(), (std::vector<uint32_t>{0x200, 0x100}));
  // The chip was reset: it reads its array again.
  EXPECT_EQ(read_rom(0x100, 4), (std::vector<uint8_t>{0x00, 0x00, 0xFF, 0xFF}));
}

}  // namespace
}  // namespace monitor_test
