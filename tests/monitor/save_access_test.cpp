// The save memory commands against the save chip models: CMD_READ_SAVE
// (0xFFFF000D), CMD_WRITE_SRAM (0xFFFF0010), the bank copies (0xFFFF000A and
// 0xFFFF000B), CMD_WRITE_FLASH_SAVE (0xFFFF0011) and the EEPROM commands
// (0xFFFF000E and 0xFFFF000F), through the bus trace and the chips' contents.
#include <algorithm>

#include "cartridge_sim_fixture.h"

namespace monitor_test {
namespace {

// From the lowest byte up, 44 4F 4E 45 is ASCII DONE and 46 41 49 4C is FAIL, so the
// acknowledgements can be read in a little-endian dump.
constexpr uint32_t DONE = 0x454E4F44;
constexpr uint32_t FAILED = 0x4C494146;

std::vector<uint8_t> pattern(uint32_t n, unsigned seed) {
  std::vector<uint8_t> bytes(n);
  for (uint32_t i = 0; i < n; ++i) bytes[i] = pattern_byte(i, seed);
  return bytes;
}

std::vector<uint32_t> as_words(const std::vector<uint8_t>& bytes) {
  // Rounds up to whole words, and the vector starts at zero, so a part word is padded with zero
  // bytes. One byte 0x5A becomes the word 0x0000005A, which the one-byte flash test counts on.
  std::vector<uint32_t> words((bytes.size() + 3) / 4);
  for (size_t i = 0; i < bytes.size(); ++i) words[i / 4] |= uint32_t{bytes[i]} << (8 * (i % 4));
  return words;
}

// Each test starts a cartridge with start_save, fills its chips to get the expected bytes, and
// calls start_trace only once the setup is over, so that the writes it checks belong to the
// command alone. The contents checks look at the chip model directly and add no link commands of
// their own.
class SaveAccess : public CartridgeInSim {
 protected:
  // A fatal assertion only returns from the function it is in, so both steps are wrapped here and
  // callers wrap start_save again; otherwise a test would go on with a monitor that never came up.
  void start_save(const std::string& save, bool mapper = false) {
    ASSERT_NO_FATAL_FAILURE(start_cart("none", save, mapper));
    ASSERT_NO_FATAL_FAILURE(bring_up());
  }
  // Tries the save chip, then the EEPROM, and otherwise takes the device at ROM offset 0x1F00000,
  // where the large flash save sits. A cartridge with none of the three must not get here.
  std::vector<uint8_t> save_contents() {
    auto& cart = sim_->cartridge();
    if (cart.save()) return {cart.save()->contents(), cart.save()->contents() + cart.save()->size()};
    if (cart.eeprom()) return {cart.eeprom()->contents(), cart.eeprom()->contents() + cart.eeprom()->size()};
    auto* large = cart.rom_device_at(0x1F00000);
    return {large->contents(), large->contents() + large->size()};
  }
  // Picks the chip in the same order as save_contents. The copy has no bounds check, so bytes must
  // not be longer than the chip.
  void put_save_contents(const std::vector<uint8_t>& bytes) {
    auto& cart = sim_->cartridge();
    uint8_t* at = cart.save()     ? cart.save()->contents()
                  : cart.eeprom() ? cart.eeprom()->contents()
                                  : cart.rom_device_at(0x1F00000)->contents();
    std::copy(bytes.begin(), bytes.end(), at);
  }
  // A save write command with its data; returns the acknowledgement.
  uint32_t write_command(uint32_t code, uint32_t address, const std::vector<uint8_t>& data) {
    record(code, address, static_cast<uint32_t>(data.size()));
    // An empty write sends no data words at all; the acknowledgement is still awaited.
    if (!data.empty()) send(as_words(data));
    return reply_word();
  }
  std::vector<uint8_t> read_command(uint32_t code, uint32_t address, uint32_t length) {
    record(code, address, length);
    // A read of length 0 has no reply to wait for, so this lets the monitor finish the command
    // before the caller looks at the trace.
    if (length == 0) settle();
    std::vector<uint8_t> bytes;
    for (uint32_t w : reply((length + 3) / 4))
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    // The reply comes in whole words, lowest byte first. For length 5 two words give 8 bytes, and
    // the last 3 are dropped here.
    bytes.resize(length);
    return bytes;
  }
  size_t count_writes(uint32_t address, uint32_t value) {
    const auto values = values_written_to(address);
    return static_cast<size_t>(std::count(values.begin(), values.end(), value));
  }
  // The range at to at + n must lie inside bytes; nothing checks it.
  static std::vector<uint8_t> slice(const std::vector<uint8_t>& bytes, uint32_t at, uint32_t n) {
    return {bytes.begin() + at, bytes.begin() + at + n};
  }
};

TEST_F(SaveAccess, BankedSramReadCrossesIntoTheNextBankAndEndsInBankZero) {
  ASSERT_NO_FATAL_FAILURE(start_save("sram256k", true));
  const auto before = fill_every_chip();
  // The tests take the last entry of fill_every_chip as the save memory.
  const auto& sram = before.back().bytes;
  start_trace();
  EXPECT_EQ(read_command(0xFFFF000D, 0xF800, 0x1000), slice(sram, 0xF800, 0x1000));
  // The read covers 0xF800 to 0x107FF and passes 0x10000 once, so bank 0 is selected, then bank 1,
  // and bank 0 again at the end.
  EXPECT_EQ(values_written_to(0x0942468A), (std::vector<uint32_t>{0, 1, 0}));

  start_trace();
  EXPECT_EQ(read_command(0xFFFF000D, 0x30000, 5), slice(sram, 0x30000, 5));  // two words
  EXPECT_EQ(values_written_to(0x0942468A), (std::vector<uint32_t>{3, 0}));

  start_trace();
  EXPECT_TRUE(read_command(0xFFFF000D, 0x20000, 0).empty());
  // Even an empty read selects the bank of its address, 0x20000 / 0x10000 = 2, before going back
  // to 0.
  EXPECT_EQ(values_written_to(0x0942468A), (std::vector<uint32_t>{2, 0}));
  expect_quiet();
}

TEST_F(SaveAccess, SramWritesStayInTheirBankAndAreAcknowledged) {
  ASSERT_NO_FATAL_FAILURE(start_save("sram256k", true));
  auto expected = fill_every_chip().back().bytes;
  const auto data = pattern(0x1000, 7);
  EXPECT_EQ(write_command(0xFFFF0010, 0x31000, data), DONE);
  // 0x31000 is offset 0x1000 of bank 3. Comparing the whole chip shows that no other bank received
  // the data.
  std::copy(data.begin(), data.end(), expected.begin() + 0x31000);
  EXPECT_EQ(save_contents(), expected);
  expect_quiet();
}

// Whole words within the window go straight from the link to the SRAM; a
// part word or a write past the window's end goes through the work buffer.
// Both write only the bytes sent, and on both a memory that does not hold
// what was written is acknowledged as failed.
TEST_F(SaveAccess, SramWritesAreReadBackOnEveryPath) {
  struct Case {
    uint32_t address, length;
  };
  // In order: whole words inside the window, a part word, and a write that runs from 0xFFFE past
  // the window's end at 0x10000.
  for (const Case c : {Case{0x2000, 0x1000}, Case{0x10, 5}, Case{0xFFFE, 6}}) {
    SCOPED_TRACE(c.address);
    ASSERT_NO_FATAL_FAILURE(start_save("sram32k"));
    auto expected = fill_every_chip().back().bytes;
    const auto data = pattern(c.length, 3);
    EXPECT_EQ(write_command(0xFFFF0010, c.address, data), DONE);
    // The address wraps at the 64 KB window and then at the 32 KB chip. For 0xFFFE, bytes 0 and 1
    // land at 0x7FFE and 0x7FFF, and bytes 2 to 5 at 0 to 3.
    for (uint32_t i = 0; i < c.length; ++i) expected[(c.address + i) % 0x10000 % 0x8000] = data[i];
    EXPECT_EQ(save_contents(), expected);

    // The same write is repeated on a cartridge without save memory, where the read-back cannot
    // match, so each path must report the failure.
    ASSERT_NO_FATAL_FAILURE(start_save("none"));
    EXPECT_EQ(write_command(0xFFFF0010, c.address, data), FAILED);
    expect_quiet();
  }
}

TEST_F(SaveAccess, PlainSramRepeatsEvery32KilobytesInTheWindow) {
  ASSERT_NO_FATAL_FAILURE(start_save("sram32k"));
  fill_every_chip();
  // The two reads may run in either order, but each takes its whole reply before the other starts,
  // and neither changes the SRAM.
  EXPECT_EQ(read_command(0xFFFF000D, 0x8000, 0x100), read_command(0xFFFF000D, 0, 0x100));
}

TEST_F(SaveAccess, BankCopiesMoveHalfABankAndReplyNothing) {
  ASSERT_NO_FATAL_FAILURE(start_save("sram256k", true));
  auto sram = fill_every_chip().back().bytes;
  record(0xFFFF000A, 3);  // 32 KB bank 3: the upper half of 64 KB bank 1
  expect_quiet();
  // The bank went to work RAM at 0x02000000 and not over the link: 3 * 0x8000 = 0x18000.
  EXPECT_EQ(memory(0x02000000, 0x8000), slice(sram, 0x18000, 0x8000));

  const auto data = pattern(0x8000, 9);
  ASSERT_NO_FATAL_FAILURE(fill(0x02000000, data));
  // Started after the fill, so the trace holds the mapper writes of the copy alone.
  start_trace();
  record(0xFFFF000B, 4);  // the lower half of 64 KB bank 2
  expect_quiet();
  std::copy(data.begin(), data.end(), sram.begin() + 0x20000);
  EXPECT_EQ(save_contents(), sram);
  EXPECT_EQ(values_written_to(0x0942468A), (std::vector<uint32_t>{2, 0}));
}

TEST_F(SaveAccess, Flash1MReadsSelectTheBankOfTheirOffset) {
  ASSERT_NO_FATAL_FAILURE(start_save("flash:c209"));
  const auto chip = fill_every_chip().back().bytes;
  // Offset 0x800 of bank 1 comes first, so the next read, which starts in bank 0 and crosses into
  // bank 1, has to switch back before it begins.
  EXPECT_EQ(read_command(0xFFFF000D, 0x10800, 0x1000), slice(chip, 0x10800, 0x1000));
  EXPECT_EQ(read_command(0xFFFF000D, 0xF800, 0x1000), slice(chip, 0xF800, 0x1000));
}

// The first `n` writes of the trace, as (address, value).
std::vector<std::pair<uint32_t, uint32_t>> first_writes(const tethrasim::BusTrace& trace, size_t n) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (const auto& a : trace.accesses())
    if (a.write && out.size() < n) out.emplace_back(a.address, a.value);
  return out;
}

TEST_F(SaveAccess, Flash1MSectorWritesSwitchToTheirBankAndEraseAtTheirWindowOffset) {
  ASSERT_NO_FATAL_FAILURE(start_save("flash:c209"));
  auto expected = fill_every_chip().back().bytes;
  // The bank is offset / 0x10000 and the erase address the remainder: 0x1F000 gives bank 1 and
  // 0xF000. Banks run 1, 0, 1, so each case has to leave the bank of the one before.
  const struct {
    uint32_t offset;
    uint32_t bank;
    uint32_t erase_at;
  } cases[] = {{0x10000, 1, 0x0000}, {0xF000, 0, 0xF000}, {0x1F000, 1, 0xF000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    const auto data = pattern(0x1000, c.offset);
    start_trace();
    EXPECT_EQ(write_command(0xFFFF0011, c.offset, data), DONE);
    std::copy(data.begin(), data.end(), expected.begin() + c.offset);
    EXPECT_EQ(save_contents(), expected);
    // An unlock pair and 0xB0 come before the bank number, two unlock pairs around 0x80 lead to
    // the sector erase 0x30, and 0xF0 ends the erase. The bank switch must come first, because the
    // erase address only names a sector within the selected bank.
    const std::vector<std::pair<uint32_t, uint32_t>> erase = {{0x0E005555, 0xAA}, {0x0E002AAA, 0x55},
                                                              {0x0E005555, 0xB0}, {0x0E000000, c.bank},
                                                              {0x0E005555, 0xAA}, {0x0E002AAA, 0x55},
                                                              {0x0E005555, 0x80}, {0x0E005555, 0xAA},
                                                              {0x0E002AAA, 0x55}, {0x0E000000 + c.erase_at, 0x30},
                                                              {0x0E000000, 0xF0}};
    EXPECT_EQ(first_writes(trace(), erase.size()), erase);
    // Each of the 0x1000 bytes needs its own 0xA0 program command.
    EXPECT_EQ(count_writes(0x0E005555, 0xA0), 4096u);
  }
  expect_quiet();
}

TEST_F(SaveAccess, OneByteFlashSaveWriteRewritesItsWholeSector) {
  ASSERT_NO_FATAL_FAILURE(start_save("flash:bfd4"));
  auto expected = fill_every_chip().back().bytes;
  const auto rest = pattern(0x1000, 3);
  ASSERT_NO_FATAL_FAILURE(fill(0x02000000, rest));  // what the work buffer holds past the byte
  start_trace();
  EXPECT_EQ(write_command(0xFFFF0011, 0x3000, {0x5A}), DONE);
  // The three steps overlap and must stay in this order: the old buffer contents over the whole
  // sector, zeros over the first word, then the byte sent.
  std::copy(rest.begin(), rest.end(), expected.begin() + 0x3000);
  // The byte came in one word, whose other three bytes were 0.
  std::fill(expected.begin() + 0x3000, expected.begin() + 0x3004, 0);
  expected[0x3000] = 0x5A;
  EXPECT_EQ(save_contents(), expected);
  EXPECT_EQ(count_writes(0x0E003000, 0x30), 1u);
  EXPECT_EQ(count_writes(0x0E005555, 0xA0), 4096u);

  start_trace();
  EXPECT_EQ(write_command(0xFFFF0011, 0x4000, {}), DONE);
  // An empty write is acknowledged as done without touching the bus, so no sector is erased for
  // it.
  EXPECT_TRUE(trace().accesses().empty());
  EXPECT_EQ(save_contents(), expected);
}

TEST_F(SaveAccess, PageChipGetsThirtyTwoPageLoadsAndNoErase) {
  ASSERT_NO_FATAL_FAILURE(start_save("flash:1f3d"));
  auto expected = fill_every_chip().back().bytes;
  const std::vector<uint8_t> blank(0x1000, 0xFF);  // all 0xFF is still programmed
  start_trace();
  EXPECT_EQ(write_command(0xFFFF0011, 0xE000, blank), DONE);
  std::copy(blank.begin(), blank.end(), expected.begin() + 0xE000);
  EXPECT_EQ(save_contents(), expected);
  // A page is 128 bytes and takes one 0xA0 command: 0x1000 / 128 = 32. The missing 0x80 below
  // shows that no erase was asked for.
  EXPECT_EQ(count_writes(0x0E005555, 0xA0), 32u);
  EXPECT_EQ(count_writes(0x0E005555, 0x80), 0u);
  // Counts writes inside the target sector only, which leaves out the command addresses 0x0E005555
  // and 0x0E002AAA.
  size_t page_bytes = 0;
  for (const auto& a : trace().accesses())
    if (a.write && a.address >= 0x0E00E000 && a.address < 0x0E00F000) ++page_bytes;
  EXPECT_EQ(page_bytes, 4096u);
}

TEST_F(SaveAccess, EepromCommandsMoveWholeBlocksInTheFramingOfTheSaveType) {
  for (const char* save : {"eeprom512", "eeprom8k"}) {
    SCOPED_TRACE(save);
    ASSERT_NO_FATAL_FAILURE(start_save(save));
    auto eeprom = fill_every_chip().back().bytes;
    EXPECT_EQ(read_command(0xFFFF000E, 0x100, 0x100), slice(eeprom, 0x100, 0x100));
    EXPECT_TRUE(read_command(0xFFFF000E, 0, 0).empty());
    expect_quiet();
    // Twelve bytes: one block, three words, the last one not from the EEPROM.
    ASSERT_NO_FATAL_FAILURE(fill(0x02000008, {0xA1, 0xA2, 0xA3, 0xA4}));
    // 0x1F8 is the last 8-byte block of the 512-byte part. Twelve bytes hold one whole block, so
    // the third word is whatever the work buffer has at 0x02000008, filled above.
    const auto twelve = read_command(0xFFFF000E, 0x1F8, 12);
    EXPECT_EQ(slice(twelve, 0, 8), slice(eeprom, 0x1F8, 8));
    EXPECT_EQ(slice(twelve, 8, 4), (std::vector<uint8_t>{0xA1, 0xA2, 0xA3, 0xA4}));

    const auto data = pattern(0x200, 5);
    EXPECT_EQ(write_command(0xFFFF000F, 0, data), DONE);
    // 0x200 bytes are 64 blocks: the whole of the small EEPROM, but only the start of the 8 KB
    // one, whose rest must stay as it was.
    std::copy(data.begin(), data.end(), eeprom.begin());
    EXPECT_EQ(save_contents(), eeprom);
    start_trace();
    EXPECT_EQ(write_command(0xFFFF000F, 0, {}), DONE);
    EXPECT_EQ(trace().counters().writes_in(tethrasim::BusRegion::EEPROM), 0u);
    expect_quiet();
  }
}

// Writes to the large flash save, as (offset in the chip, value).
std::vector<std::pair<uint32_t, uint32_t>> large_flash_writes(const tethrasim::BusTrace& trace) {
  // The chip's writes show up at 0x0DF00000, which is ROM offset 0x1F00000 in the third ROM
  // window, while plain reads of it use 0x09F00000.
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (const auto& a : trace.accesses())
    if (a.write && a.address >= 0x0DF00000 && a.address < 0x0E000000) out.emplace_back(a.address - 0x0DF00000, a.value);
  return out;
}

// Counts neighbouring writes of 0x20 and 0xD0 to one address as an erase. Starting at 1 makes an
// empty or one-entry list give 0.
size_t erases(const std::vector<std::pair<uint32_t, uint32_t>>& writes) {
  size_t n = 0;
  for (size_t i = 1; i < writes.size(); ++i)
    n += writes[i - 1].second == 0x20 && writes[i].second == 0xD0 && writes[i - 1].first == writes[i].first;
  return n;
}

TEST_F(SaveAccess, LargeFlashSaveErasesABlockAtItsFirstSectorAndTheTopSectorsOneByOne) {
  ASSERT_NO_FATAL_FAILURE(start_save("flash8m"));
  auto expected = fill_every_chip().back().bytes;
  start_trace();
  const auto block = pattern(0x10000, 11);
  EXPECT_EQ(write_command(0xFFFF0011, 0, block), DONE);
  std::copy(block.begin(), block.end(), expected.begin());
  EXPECT_EQ(save_contents(), expected);
  // 0x10000 bytes span eight 8 KB sectors, yet one erase at the first sector's address must do for
  // all of them.
  EXPECT_EQ(erases(large_flash_writes(trace())), 1u);

  // These sectors lie in the last 64 KB, which starts at 0x78 * 0x2000 = 0xF0000, and each must be
  // erased at its own address.
  for (uint32_t s : {0x78u, 0x7Du, 0x7Eu}) {
    SCOPED_TRACE(s);
    const auto data = pattern(0x2000, s);
    start_trace();
    EXPECT_EQ(write_command(0xFFFF0011, s * 0x2000, data), DONE);
    const auto writes = large_flash_writes(trace());
    std::vector<std::pair<uint32_t, uint32_t>> steps = {{s * 0x2000, 0x20}, {s * 0x2000, 0xD0}};
    // Sector 0x7E, at 0xFC000, is expected to get four more writes ahead of its erase pair; the
    // other two sectors start with the erase itself.
    if (s == 0x7E) steps.insert(steps.begin(), {{0xFC000, 0x60}, {0xFC000, 0xDC}, {0xFFFFE, 0x50}, {0xFFFFE, 0xFF}});
    ASSERT_GE(writes.size(), steps.size());
    EXPECT_EQ(std::vector(writes.begin(), writes.begin() + static_cast<long>(steps.size())), steps);
    // A plain memory read gives the data only if the write left the chip reading its array.
    EXPECT_EQ(read_mem(0x09F00000 + s * 0x2000, 0x2000), data);
    std::copy(data.begin(), data.end(), expected.begin() + s * 0x2000);
  }
  EXPECT_EQ(save_contents(), expected);
  expect_quiet();
}

TEST_F(SaveAccess, LargeFlashSaveWriteInsideABlockKeepsEverySectorItDoesNotCover) {
  ASSERT_NO_FATAL_FAILURE(start_save("flash8m"));
  auto expected = fill_every_chip().back().bytes;
  // Sectors 3 and 4 with data, then sector 5 after them in a command of its
  // own; then the first two sectors of block 1, whose other six the command
  // that erases the block must keep by itself.
  for (const auto& [offset, length] : {std::pair{0x6000u, 0x4000u}, {0xA000u, 0x2000u}, {0x10000u, 0x4000u}}) {
    const auto data = pattern(length, offset);
    EXPECT_EQ(write_command(0xFFFF0011, offset, data), DONE);
    std::copy(data.begin(), data.end(), expected.begin() + offset);
    // Checked after every command, so a sector lost by one write cannot be covered up by the next.
    EXPECT_EQ(save_contents(), expected);
  }
  // A blank sector inside a block is programmed as it is.
  std::fill(expected.begin() + 0x12000, expected.begin() + 0x14000, 0xFF);
  // Blanks sector 9 in the chip model itself, so that no command has erased it before the trace
  // starts.
  put_save_contents(expected);
  start_trace();
  const auto data = pattern(0x2000, 1);
  EXPECT_EQ(write_command(0xFFFF0011, 0x12000, data), DONE);
  std::copy(data.begin(), data.end(), expected.begin() + 0x12000);
  EXPECT_EQ(save_contents(), expected);
  EXPECT_EQ(erases(large_flash_writes(trace())), 0u);
}

TEST_F(SaveAccess, AWriteToAChipThatNeverGetsReadyIsAcknowledgedAsFailed) {
  for (const char* save : {"flash:c209", "flash:1f3d", "flash8m", "eeprom8k"}) {
    SCOPED_TRACE(save);
    ASSERT_NO_FATAL_FAILURE(start_save(save));
    sim_->set_chips_never_ready(true);
    // rfind with position 0 matches only at the start of the name, so this picks the EEPROM write
    // for eeprom8k and the flash write for the others.
    const uint32_t code = std::string(save).rfind("eeprom", 0) == 0 ? 0xFFFF000F : 0xFFFF0011;
    EXPECT_EQ(write_command(code, 0, pattern(0x2000, 2)), FAILED);
    // The chips have to become ready again before the second write, which must then succeed on the
    // same cartridge without a restart.
    sim_->set_chips_never_ready(false);
    expect_quiet();
    // The monitor goes on serving commands.
    EXPECT_EQ(write_command(code, 0, pattern(0x2000, 2)), DONE);
  }
}

}  // namespace
}  // namespace monitor_test
