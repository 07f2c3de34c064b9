// CMD_DETECT_SAVE (0xFFFF000C) against every save memory the cartridges carry.
#include "cartridge_sim_fixture.h"

namespace monitor_test {
namespace {

class SaveDetection : public CartridgeInSim {
 protected:
  uint32_t variable_address(const std::string& variable) {
    static const auto symbols = monitor_symbols();
    EXPECT_TRUE(symbols.count(variable)) << variable;
    return symbols.count(variable) ? symbols.at(variable) : 0x03000000;
  }
  uint16_t monitor_halfword(const std::string& variable) {
    const auto bytes = memory(variable_address(variable), 2);
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
  }
};

struct SaveCase {
  const char* rom;
  const char* save;
  bool mapper;
  uint32_t code;
  int chip_index;  // -1: not a flash save chip
};

// One row per save kind; the EEPROMs also behind a 32 MB ROM, where they answer
// only at the top of their window.
const SaveCase SAVE_CASES[] = {
    {"none", "none", false, 0, -1},
    {"none", "sram32k", false, 1, -1},
    {"none", "sram64k", false, 2, -1},
    {"none", "sram256k", true, 2, -1},
    {"none", "sram1m", true, 2, -1},
    {"none", "flash:c209", false, 6, 0},
    {"none", "flash:6213", false, 6, 1},
    {"none", "flash:1f3d", false, 3, 0},
    {"none", "flash:bfd4", false, 3, 1},
    {"none", "flash:c21c", false, 3, 2},
    {"none", "flash:321b", false, 3, 3},
    {"none", "eeprom512", false, 4, -1},
    {"none", "eeprom8k", false, 5, -1},
    {"buffered-pair:0018", "eeprom512", false, 4, -1},
    {"buffered-pair:0018", "eeprom8k", false, 5, -1},
    {"none", "flash8m", false, 7, -1},
    {"buffered-pair:8801", "flash8m", false, 7, -1},
};

TEST_F(SaveDetection, EverySaveKindGetsItsCodeTwiceAndKeepsItsContents) {
  for (const auto& c : SAVE_CASES) {
    SCOPED_TRACE(std::string(c.rom) + " / " + c.save);
    ASSERT_NO_FATAL_FAILURE(start_cart(c.rom, c.save, c.mapper));
    const auto before = fill_every_chip();
    // Only a flash save chip gives the index a value.
    ASSERT_NO_FATAL_FAILURE(fill(variable_address("target::save_chip_index"), {0x5A, 0xA5}));
    EXPECT_EQ(detect_save(), c.code);
    EXPECT_EQ(monitor_halfword("target::current_save_type"), c.code);
    EXPECT_EQ(monitor_halfword("target::save_chip_index"), c.chip_index >= 0 ? c.chip_index : 0xA55A);
    EXPECT_EQ(detect_save(), c.code);
    EXPECT_TRUE(copy_every_chip() == before) << "detection changed what the cartridge holds";
    expect_quiet();
  }
}

TEST_F(SaveDetection, ChipWithCodes0x62And0x13GetsASecondLeaveIdentifierCommand) {
  const struct {
    const char* save;
    std::vector<uint32_t> at_5555;
  } cases[] = {{"flash:c209", {0xAA, 0x90, 0xAA, 0xF0}}, {"flash:6213", {0xAA, 0x90, 0xAA, 0xF0, 0xF0}}};
  for (const auto& c : cases) {
    ASSERT_NO_FATAL_FAILURE(start_cart("none", c.save));
    start_trace();
    EXPECT_EQ(detect_save(), 6u);
    EXPECT_EQ(values_written_to(0x0E005555), c.at_5555) << c.save;
    EXPECT_EQ(values_written_to(0x0E002AAA), (std::vector<uint32_t>{0x55, 0x55})) << c.save;
  }
}

TEST_F(SaveDetection, SramProbeRestoresItsEightBytesAndWritesNothingElse) {
  ASSERT_NO_FATAL_FAILURE(start_cart("none", "sram32k"));
  const auto before = fill_every_chip();
  start_trace();
  EXPECT_EQ(detect_save(), 1u);
  std::vector<tethrasim::BusAccess> writes(trace().accesses().begin(), trace().accesses().end());
  ASSERT_EQ(writes.size(), 16u);
  for (uint32_t k = 0; k < 8; ++k) {
    EXPECT_EQ(writes[k].address, 0x0E000000 + k);
    EXPECT_EQ(writes[k].width, 8);
    EXPECT_EQ(writes[k].value, static_cast<uint8_t>(before[0].bytes[k] + 0x55));
    EXPECT_EQ(writes[8 + k].address, 0x0E000000 + k);
    EXPECT_EQ(writes[8 + k].value, before[0].bytes[k]);
  }
}

// Runs of EEPROM-window accesses: units written (> 0) or read (< 0).
std::vector<int> eeprom_runs(const tethrasim::BusTrace& trace) {
  std::vector<int> runs;
  for (const auto& a : trace.accesses()) {
    if (a.region != tethrasim::BusRegion::EEPROM) continue;
    if (runs.empty() || (runs.back() > 0) != a.write)
      runs.push_back(a.write ? 1 : -1);
    else
      runs.back() += a.write ? 1 : -1;
  }
  return runs;
}

TEST_F(SaveDetection, FourKilobitEepromFailsTheWideProbeAndGetsItsBlockZeroBack) {
  ASSERT_NO_FATAL_FAILURE(start_cart("none", "eeprom512"));
  const auto before = fill_every_chip();
  start_trace(true);
  EXPECT_EQ(detect_save(), 4u);
  // The wide write reached the part as a write to its block 0, the narrow
  // probe wrote there again, and the last write put the old bytes back.
  EXPECT_TRUE(copy_every_chip() == before);

  auto runs = eeprom_runs(trace());
  // The ready waits after the three writes read as long as the part is busy.
  for (size_t i : {7u, 11u, 15u})
    if (i < runs.size() && runs[i] < 0) runs[i] = -1;
  EXPECT_EQ(runs, (std::vector<int>{1, -1,      // the large flash probe's identifier command and read land here
                                    9, -68,     // read block 0, 6 address bits
                                    17, -68,    // read block 0x40, 14 address bits
                                    81, -1,     // write block 0x40, then the ready wait
                                    17, -68,    // read it back
                                    73, -1,     // write block 0, 6 address bits
                                    9, -68,     // read it back
                                    73, -1}));  // write the old block 0 back
}

TEST_F(SaveDetection, EepromRequestsCarryTheirBitsMostSignificantFirstAtTheTopOfTheWindow) {
  ASSERT_NO_FATAL_FAILURE(start_cart("none", "eeprom8k"));
  start_trace();
  EXPECT_EQ(detect_save(), 5u);
  std::vector<uint32_t> units, addresses;
  for (const auto& a : trace().accesses()) {
    if (a.region != tethrasim::BusRegion::EEPROM || a.address < 0x0DFFFF00) continue;
    units.push_back(a.value);
    addresses.push_back(a.address);
  }
  // Read block 0 (6 address bits, then 0), read block 0x40 (14 address bits, then 0).
  const std::vector<uint32_t> first = {1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_GE(units.size(), first.size());
  EXPECT_EQ(std::vector<uint32_t>(units.begin(), units.begin() + first.size()), first);
  EXPECT_EQ(addresses[0], 0x0DFFFF00u);
  EXPECT_EQ(addresses[9], 0x0DFFFF00u);
  EXPECT_EQ(addresses[25], 0x0DFFFF20u);
}

TEST_F(SaveDetection, LargeFlashSaveIsLeftReadingItsArray) {
  ASSERT_NO_FATAL_FAILURE(start_cart("none", "flash8m"));
  const auto before = fill_every_chip();
  EXPECT_EQ(detect_save(), 7u);
  // The host reads this save with plain memory reads at 0x09F00000.
  record(0xFFFF0006, 0x09F00000, 16);
  const auto words = reply(4);
  std::vector<uint8_t> bytes;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
  EXPECT_EQ(bytes, std::vector<uint8_t>(before[0].bytes.begin(), before[0].bytes.begin() + 16));
}

}  // namespace
}  // namespace monitor_test
