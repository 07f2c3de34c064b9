// A cold slotio run against every cartridge kind prints its ROM size line and
// save type line; a warm run takes them from the cable and sends the monitor
// CMD_CART_FLAGS only.
#include <algorithm>
#include <fstream>
#include <vector>

#include "daemon_harness.h"
#include "wire_client.h"

namespace {

struct Cartridge {
  const char* rom;
  const char* save;
  bool mapper;
  uint32_t data_bytes;  // > 0: a ROM file of that many bytes holding data; else the ROM is as erased
  const char* lines;    // the ROM size line and the save type line
  uint32_t cart_flags;
};

std::ostream& operator<<(std::ostream& o, const Cartridge& c) {
  return o << c.rom << " / " << c.save << (c.mapper ? " / mapper" : "") << (c.data_bytes ? " / data" : "");
}

constexpr uint32_t MB = 0x100000;

// Every --rom kind with each of its sizes, every --save kind; a blank flash ROM
// makes cart_flags 1 where the ROM probe runs, a save memory that no byte write
// changes makes it 2.
const Cartridge CARTRIDGES[] = {
    {"none", "none", false, 0, "", 2},
    {"mask", "sram32k", false, 4 * MB, "MASK ROM SIZE=0x400000\nSRAM256K SIZE=0x8000\n", 0},
    {"buffered:0016", "sram64k", false, 0, "FLASH ROM SIZE=0x400000\nSRAM2M SIZE=0x40000\n", 1},
    {"buffered:0017", "flash:bfd4", false, 0, "FLASH ROM SIZE=0x800000\nFLASH512K SIZE=0x10000\n", 2},
    {"buffered:0018", "flash:c21c", false, 0, "FLASH ROM SIZE=0x1000000\nFLASH512K SIZE=0x10000\n", 2},
    {"buffered-pair:0016", "flash:321b", false, 0, "FLASH ROM SIZE=0x800000\nFLASH512K SIZE=0x10000\n", 2},
    {"buffered-pair:0017", "flash:1f3d", false, 0, "FLASH ROM SIZE=0x1000000\nFLASH512K SIZE=0x10000\n", 2},
    // A plain cartridge with data: the ROM bank switch changes nothing.
    {"buffered-pair:0018", "sram32k", false, 32 * MB, "FLASH ROM SIZE=0x2000000\nSRAM256K SIZE=0x8000\n", 0},
    // No mapper: the bank probes that cart_flags 2 allows find no further banks.
    {"buffered-pair:0018", "flash:c209", false, 0, "FLASH ROM SIZE=0x2000000\nFLASH1M SIZE=0x20000\n", 2},
    // The mapper shows other data at ROM bank 0x10; without cart_flags 2 the
    // ROM is not looked at beyond its first 32 MB.
    {"buffered-pair:0018:64m", "sram32k", true, 64 * MB, "FLASH ROM SIZE=0x2000000\nSRAM256K SIZE=0x8000\n", 1},
    {"buffered-pair:0018:64m", "sram1m", true, 0, "FLASH ROM SIZE=0x4000000\nSRAM8M SIZE=0x100000\n", 2},
    {"buffered-pair:0018:128m", "sram1m", true, 0, "FLASH ROM SIZE=0x8000000\nSRAM8M SIZE=0x100000\n", 2},
    // The 256 KB SRAM has no bank 8: the save-bank probe cannot tell it from a
    // plain one.
    {"buffered-pair:0018:128m", "sram256k", true, 0, "FLASH ROM SIZE=0x2000000\nSRAM2M SIZE=0x40000\n", 1},
    {"buffered-pair:8801", "flash:c209", false, 0, "FLASH ROM SIZE=0x1000000\nFLASH1M SIZE=0x20000\n", 2},
    {"buffered-pair:8801:32m", "flash:6213", false, 0, "FLASH ROM SIZE=0x2000000\nFLASH1M SIZE=0x20000\n", 2},
    {"buffered-pair:8802", "eeprom8k", false, 0, "FLASH ROM SIZE=0x2000000\nEEP64K SIZE=0x2000\n", 2},
    {"buffered-pair:8802:64m", "sram1m", true, 0, "FLASH ROM SIZE=0x4000000\nSRAM8M SIZE=0x100000\n", 2},
    {"buffered-pair:8802:128m", "eeprom512", true, 0, "FLASH ROM SIZE=0x8000000\nEEP4K SIZE=0x200\n", 2},
    {"buffered-pair:8803", "eeprom512", false, 0, "FLASH ROM SIZE=0x2000000\nEEP4K SIZE=0x200\n", 2},
    // Nothing looks for a second 0x8803 pair.
    {"buffered-pair:8803:64m", "none", true, 0, "FLASH ROM SIZE=0x2000000\n", 2},
    {"top-boot", "flash8m", false, 0, "FLASH ROM SIZE=0x800000\nFLASH8M SIZE=0xFE000\n", 2},
    {"jedec:22da", "sram32k", false, 0, "FLASH ROM SIZE=0x100000\nSRAM256K SIZE=0x8000\n", 1},
    {"jedec:22c4", "eeprom8k", false, 0, "FLASH ROM SIZE=0x200000\nEEP64K SIZE=0x2000\n", 2},
    {"bottom-boot", "sram64k", false, 0, "FLASH ROM SIZE=0x400000\nSRAM2M SIZE=0x40000\n", 1},
    {"boot-pair:8896", "sram32k", false, 0, "FLASH ROM SIZE=0x800000\nSRAM256K SIZE=0x8000\n", 1},
    {"boot-pair:8896:16m", "flash8m", false, 0, "FLASH ROM SIZE=0x1000000\nFLASH8M SIZE=0xFE000\n", 2},
    {"boot-pair:8897", "flash:c209", false, 0, "FLASH ROM SIZE=0x800000\nFLASH1M SIZE=0x20000\n", 2},
    {"boot-pair:8897:16m", "sram32k", false, 0, "FLASH ROM SIZE=0x1000000\nSRAM256K SIZE=0x8000\n", 1},
    {"boot-pair:88c4", "sram32k", false, 0, "FLASH ROM SIZE=0x800000\nSRAM256K SIZE=0x8000\n", 1},
    {"boot-pair:88c4:16m", "eeprom512", false, 0, "FLASH ROM SIZE=0x1000000\nEEP4K SIZE=0x200\n", 2},
    {"boot-pair:88c4:32m", "sram32k", false, 0, "FLASH ROM SIZE=0x2000000\nSRAM256K SIZE=0x8000\n", 1},
    {"boot-pair:88c5", "eeprom8k", false, 0, "FLASH ROM SIZE=0x800000\nEEP64K SIZE=0x2000\n", 2},
    {"boot-pair:88c5:16m", "flash:bfd4", false, 0, "FLASH ROM SIZE=0x1000000\nFLASH512K SIZE=0x10000\n", 2},
    {"boot-pair:88c5:32m", "sram1m", true, 0, "FLASH ROM SIZE=0x2000000\nSRAM8M SIZE=0x100000\n", 2},
    {"boot-pair:88cc", "sram32k", false, 0, "FLASH ROM SIZE=0x1000000\nSRAM256K SIZE=0x8000\n", 1},
    {"boot-pair:88cc:32m", "flash:c21c", false, 0, "FLASH ROM SIZE=0x2000000\nFLASH512K SIZE=0x10000\n", 2},
    {"boot-pair:88cd", "flash:6213", false, 0, "FLASH ROM SIZE=0x1000000\nFLASH1M SIZE=0x20000\n", 2},
    // An EEPROM behind more than 16 MB of ROM answers only at the top of its window.
    {"boot-pair:88cd:32m", "eeprom8k", false, 0, "FLASH ROM SIZE=0x2000000\nEEP64K SIZE=0x2000\n", 2},
    {"page-pair", "sram32k", false, 0, "FLASH ROM SIZE=0x800000\nSRAM256K SIZE=0x8000\n", 1},
    {"page-pair:16m", "flash:1f3d", false, 0, "FLASH ROM SIZE=0x1000000\nFLASH512K SIZE=0x10000\n", 2},
};

// What every commercially made cartridge carries at offset 4.
const uint8_t HEADER[16] = {0x24, 0xFF, 0xAE, 0x51, 0x69, 0x9A, 0xA2, 0x21,
                            0x3D, 0x84, 0x82, 0x0A, 0x84, 0xE4, 0x09, 0xAD};

void write_rom_file(const std::string& path, uint32_t size) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = 0x2545F491;
  for (auto& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  std::copy(std::begin(HEADER), std::end(HEADER), bytes.begin() + 4);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), size);
}

std::vector<uint8_t> word_bytes(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return out;
}

class Identify : public DaemonTest, public ::testing::WithParamInterface<Cartridge> {
 protected:
  // The bring-up of a save write of a 1-byte file: it prints the two lines,
  // and whatever the operation makes of the file, it sends the monitor nothing.
  CommandResult one_byte_save_write() { return slotio("SW '" + root + "/one_byte.bin'"); }
  // What follows the banner line.
  static std::string after_banner(const std::string& out) {
    const auto eol = out.find('\n');
    return eol == std::string::npos ? "" : out.substr(eol + 1);
  }
  static bool is_identification_line(const std::string& text) {
    for (const char* start : {"MASK ROM", "FLASH ROM", "SRAM", "FLASH", "EEP", " SIZE="})
      if (text.rfind(start, 0) == 0) return true;
    return false;
  }
  // Writes of `value` to `address` in the bus trace file.
  size_t traced_writes(const std::string& trace, uint32_t address, int64_t value = -1) {
    char prefix[40];
    std::snprintf(prefix, sizeof prefix, " 0x%08X ", address);
    std::istringstream lines(trace);
    std::string line;
    size_t n = 0;
    while (std::getline(lines, line)) {
      const auto at = line.find(prefix);
      if (at == std::string::npos || line.find(" W") == std::string::npos) continue;
      if (value < 0 ||
          std::strtoul(line.c_str() + at + std::strlen(prefix), nullptr, 16) == static_cast<uint64_t>(value))
        ++n;
    }
    return n;
  }
};

TEST_P(Identify, ColdRunPrintsTheLinesAndAWarmRunReusesThem) {
  const Cartridge& c = GetParam();
  std::ofstream(root + "/one_byte.bin") << 'x';
  std::string options = std::string("--rom ") + c.rom + " --save " + c.save + (c.mapper ? " --mapper" : "") +
                        " --time-scale 0.01 --trace '" + root + "/trace.txt'";
  if (c.data_bytes != 0) {
    write_rom_file(root + "/rom.bin", c.data_bytes);
    options += " --rom-file '" + root + "/rom.bin'";
  }
  const CommandResult started = start(options);
  ASSERT_EQ(started.status, 0) << started.err;

  const CommandResult cold = one_byte_save_write();
  const std::string cold_text = after_banner(cold.out);
  EXPECT_EQ(cold_text.substr(0, std::strlen(c.lines)), c.lines) << cold.out;
  EXPECT_FALSE(is_identification_line(cold_text.substr(std::strlen(c.lines)))) << cold.out;

  const CommandResult warm = one_byte_save_write();
  EXPECT_EQ(warm.out, cold.out);
  EXPECT_EQ(warm.status, cold.status);

  // The monitor is still there and answers CMD_CART_FLAGS (0xFFFF0021).
  {
    WireClient cable(dir + "/cable0");
    ASSERT_TRUE(cable.connected());
    std::vector<uint8_t> record = {0x00, 0x04};
    const auto words = word_bytes({0xFFFF0021, 0, 0, 0});
    record.insert(record.end(), words.begin(), words.end());
    ASSERT_TRUE(cable.message(record));
    ASSERT_TRUE(cable.message({0x01, 0x01, 0x00}));
    EXPECT_EQ(cable.read_word(), c.cart_flags);
  }

  // Both runs together made one save detection and one identification: the
  // SRAM probe writes offset 1 of the save window twice in every detection,
  // and every identification starts with the mapper set-up write.
  ASSERT_EQ(sim("stop").status, 0);
  const std::string trace = read_file(root + "/trace.txt");
  EXPECT_EQ(traced_writes(trace, 0x0E000001), 2u);
  EXPECT_EQ(traced_writes(trace, 0x09E2468A, 0x9413), 1u);
}

INSTANTIATE_TEST_SUITE_P(EveryCartridge, Identify, ::testing::ValuesIn(CARTRIDGES),
                         [](const ::testing::TestParamInfo<Cartridge>& info) {
                           std::string name = std::to_string(info.index) + "_" + info.param.rom + "_" + info.param.save;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name + (info.param.mapper ? "_mapper" : "");
                         });

}  // namespace
