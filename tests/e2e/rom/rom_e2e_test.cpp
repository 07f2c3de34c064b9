// The ROM operations end to end: slotio against a real tethra-sim whose
// cartridge contents live in a file, so that what the chips hold afterwards
// is read back from the file the daemon writes on stop.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

#include "daemon_harness.h"
#include "test_bytes.h"
#include "warm_path_words.h"

namespace {

constexpr uint32_t MB = 0x100000;

struct FlashRom {
  const char* rom;
  bool mapper;
  uint32_t size;
  uint32_t block;  // FE's step: one "E" each
};

std::ostream& operator<<(std::ostream& o, const FlashRom& f) { return o << f.rom << (f.mapper ? " / mapper" : ""); }

// Every flash configuration the simulator builds, with each device code and
// size. The banked ones need a save memory that makes cart_flags 2.
const FlashRom FLASH_ROMS[] = {
    {"buffered:0016", false, 4 * MB, 0x20000},
    {"buffered:0017", false, 8 * MB, 0x20000},
    {"buffered:0018", false, 16 * MB, 0x20000},
    {"buffered-pair:0016", false, 8 * MB, 0x40000},
    {"buffered-pair:0017", false, 16 * MB, 0x40000},
    {"buffered-pair:0018", false, 32 * MB, 0x40000},
    {"buffered-pair:0018:64m", true, 64 * MB, 0x40000},
    {"buffered-pair:0018:128m", true, 128 * MB, 0x40000},
    {"buffered-pair:8801", false, 16 * MB, 0x40000},
    {"buffered-pair:8801:32m", false, 32 * MB, 0x40000},
    {"buffered-pair:8802", false, 32 * MB, 0x40000},
    {"buffered-pair:8802:64m", true, 64 * MB, 0x40000},
    {"buffered-pair:8802:128m", true, 128 * MB, 0x40000},
    {"buffered-pair:8803", false, 32 * MB, 0x40000},
    {"top-boot", false, 8 * MB, 0x10000},
    {"jedec:22da", false, 1 * MB, 0x10000},
    {"jedec:22c4", false, 2 * MB, 0x10000},
    {"bottom-boot", false, 4 * MB, 0x10000},
    {"boot-pair:8896", false, 8 * MB, 0x20000},
    {"boot-pair:8896:16m", false, 16 * MB, 0x20000},
    {"boot-pair:8897", false, 8 * MB, 0x20000},
    {"boot-pair:8897:16m", false, 16 * MB, 0x20000},
    {"boot-pair:88c4", false, 8 * MB, 0x20000},
    {"boot-pair:88c4:16m", false, 16 * MB, 0x20000},
    {"boot-pair:88c4:32m", false, 32 * MB, 0x20000},
    {"boot-pair:88c5", false, 8 * MB, 0x20000},
    {"boot-pair:88c5:16m", false, 16 * MB, 0x20000},
    {"boot-pair:88c5:32m", false, 32 * MB, 0x20000},
    {"boot-pair:88cc", false, 16 * MB, 0x20000},
    {"boot-pair:88cc:32m", false, 32 * MB, 0x20000},
    {"boot-pair:88cd", false, 16 * MB, 0x20000},
    {"boot-pair:88cd:32m", false, 32 * MB, 0x20000},
    {"page-pair", false, 8 * MB, 0x20000},
    {"page-pair:16m", false, 16 * MB, 0x20000},
};

std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// A whole file in one read: the ROM files are up to 128 MB.
std::string read_whole(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  std::string bytes(f ? static_cast<size_t>(f.tellg()) : 0, '\0');
  f.seekg(0);
  f.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

class RomE2e : public DaemonTest {
 protected:
  std::string path(const std::string& name) const { return root + "/" + name; }
  // The part of slotio's output after its banner and identification lines.
  static std::string after(const std::string& out, const std::string& marker) {
    const auto at = out.find(marker);
    return at == std::string::npos ? out : out.substr(at);
  }
};

class EveryFlashRom : public RomE2e, public ::testing::WithParamInterface<FlashRom> {};

// FE, then FW of a random file, FR of it; FW of another file over the same
// (now used) blocks, FR again. The contents file the daemon writes back on
// stop shows the second file and every other byte erased.
TEST_P(EveryFlashRom, EraseWriteReadRoundTrip) {
  const FlashRom& f = GetParam();
  // The ROM starts full of data, so that FE has every block to erase: one
  // byte value per 32 MB bank, and random bytes around each bank boundary.
  std::string rom(f.size, '\0');
  for (uint32_t bank = 0; bank * 32 * MB < f.size; ++bank)
    std::fill(rom.begin() + bank * 32 * MB, rom.begin() + std::min(f.size, (bank + 1) * 32 * MB), 0x10 + bank);
  for (uint32_t boundary = 32 * MB; boundary < f.size; boundary += 32 * MB) {
    const auto around = random_bytes(0x2000, boundary >> 20);
    std::copy(around.begin(), around.end(), rom.begin() + (boundary - 0x1000));
  }
  std::ofstream(path("rom.bin"), std::ios::binary) << rom;
  const CommandResult started =
      start(std::string("--rom ") + f.rom + (f.mapper ? " --mapper --save sram1m" : " --save none") +
            " --time-scale 0.001 --rom-file '" + path("rom.bin") + "'");
  ASSERT_EQ(started.status, 0) << started.err;

  // FR goes on into the next bank at every 32 MB boundary.
  for (uint32_t boundary = 32 * MB; boundary < f.size; boundary += 32 * MB) {
    const CommandResult fr = slotio("fr '" + path("cross.bin") + "' " + std::to_string(boundary - 0x1000) + " 8k");
    ASSERT_EQ(fr.status, 0) << fr.out;
    EXPECT_EQ(read_file(path("cross.bin")), rom.substr(boundary - 0x1000, 0x2000)) << boundary;
  }

  const CommandResult fe = slotio("fe");
  ASSERT_EQ(fe.status, 0) << fe.out;
  EXPECT_EQ(after(fe.out, "Erase START."), "Erase START.\n" + std::string(f.size / f.block, 'E') + "\nErase END.\n");

  for (uint32_t round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    const auto data = random_bytes(0x8003, 10 + round);  // two whole pieces and 3 bytes
    write_bytes(path("in.bin"), data);
    const CommandResult fw = slotio("fw '" + path("in.bin") + "'");
    ASSERT_EQ(fw.status, 0) << fw.out;
    EXPECT_EQ(after(fw.out, "0x8003 bytes"), "0x8003 bytes writeing.\nWWW");
    const CommandResult fr = slotio("fr '" + path("out.bin") + "' 0 0x8003");
    ASSERT_EQ(fr.status, 0) << fr.out;
    EXPECT_EQ(bytes_of(read_file(path("out.bin"))), data);
  }

  ASSERT_EQ(sim("stop").status, 0);
  rom = read_whole(path("rom.bin"));
  ASSERT_EQ(rom.size(), f.size);
  const auto second = random_bytes(0x8003, 12);
  EXPECT_EQ(bytes_of(rom.substr(0, 0x8003)), second);
  EXPECT_EQ(rom.find_first_not_of('\xFF', 0x8003), std::string::npos)
      << "FE left data behind, or FW programmed past its file";
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryFlashRom, ::testing::ValuesIn(FLASH_ROMS),
                         [](const ::testing::TestParamInfo<FlashRom>& info) {
                           std::string name = info.param.rom;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// What every commercially made cartridge carries at offset 4.
const uint8_t HEADER[16] = {0x24, 0xFF, 0xAE, 0x51, 0x69, 0x9A, 0xA2, 0x21,
                            0x3D, 0x84, 0x82, 0x0A, 0x84, 0xE4, 0x09, 0xAD};

// The forms of the command line that scripts use put the data where they
// say; the forms that once wrote at 0 or the wrong amount are refused and
// change nothing. The ROM file the daemon writes back on stop is the proof.
TEST_F(RomE2e, CommandLineFormsPutTheDataWhereTheySay) {
  std::vector<uint8_t> rom(4 * MB, 0xFF);
  write_bytes(path("rom.bin"), rom);
  ASSERT_EQ(start("--rom buffered:0016 --save none --time-scale 0.001 --rom-file '" + path("rom.bin") + "'").status, 0);
  const auto a = random_bytes(0x10000, 21), b = random_bytes(0x100000, 22), c = random_bytes(0x1000, 23);
  write_bytes(path("a.bin"), a);
  write_bytes(path("b.bin"), b);
  write_bytes(path("c.bin"), c);
  const struct {
    const char* line;
    int status;
    uint32_t at;  // where the file's first `bytes` land
    const std::vector<uint8_t>* file;
    uint32_t bytes;
  } runs[] = {
      {"fw a.bin 0x20000 64k", 0, 0x20000, &a, 0x10000},
      {"fw b.bin 0x40000 1M", 0, 0x40000, &b, 0x100000},
      {"fw c.bin -1 0x400", 0, 0, &c, 0x400},
      {"fw c.bin 0x200000", 255, 0, nullptr, 0},
      {"fw c.bin 0X200000 64k", 255, 0, nullptr, 0},
      {"fw c.bin 128K 4k", 255, 0, nullptr, 0},
      {"fw c.bin 0x200000 1.5m", 255, 0, nullptr, 0},
      {"fw c.bin 0x200000 4096m", 255, 0, nullptr, 0},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.line);
    const CommandResult result = slotio(r.line);
    EXPECT_EQ(result.status, r.status) << result.out;
    if (r.file != nullptr) std::copy(r.file->begin(), r.file->begin() + r.bytes, rom.begin() + r.at);
  }
  // A lone 0 reads the whole ROM from its start.
  const CommandResult whole = slotio("fr all.bin 0");
  ASSERT_EQ(whole.status, 0) << whole.out;
  EXPECT_EQ(bytes_of(read_file(path("all.bin"))), rom);
  ASSERT_EQ(sim("stop").status, 0);
  EXPECT_EQ(bytes_of(read_whole(path("rom.bin"))), rom);
}

TEST_F(RomE2e, MaskRomReadsBackAsItsFileAndCannotBeErased) {
  auto rom = random_bytes(4 * MB, 3);
  std::copy(std::begin(HEADER), std::end(HEADER), rom.begin() + 4);
  write_bytes(path("mask.bin"), rom);
  ASSERT_EQ(start("--rom mask --save none --rom-file '" + path("mask.bin") + "'").status, 0);
  const CommandResult fr = slotio("fr '" + path("out.bin") + "'");
  ASSERT_EQ(fr.status, 0) << fr.out;
  EXPECT_EQ(bytes_of(read_file(path("out.bin"))), rom);
  const CommandResult fe = slotio("fe");
  EXPECT_EQ(fe.status, 255);
  EXPECT_NE(fe.out.find("Error: FLASH ALL ERASE needs a flash ROM; this cartridge has none.\n"), std::string::npos);
}

// A block locked after the identification, and chips that never get ready:
// each ends FW with its line and 255; the next run works.
TEST_F(RomE2e, FailedWritesAreReportedAndTheNextRunWorks) {
  ASSERT_EQ(start("--time-scale 0.001").status, 0);  // the default cartridge, a 32 MB buffered pair
  const auto data = random_bytes(0x4000, 5);
  write_bytes(path("in.bin"), data);
  ASSERT_EQ(slotio("fw '" + path("in.bin") + "'").status, 0);

  ASSERT_EQ(sim("inject lock-block 0x40000").status, 0);
  CommandResult fw = slotio("fw '" + path("in.bin") + "' 0x40000 16k");
  EXPECT_EQ(fw.status, 255);
  EXPECT_EQ(after(fw.out, "0x4000 bytes"),
            "0x4000 bytes writeing.\nW\nError: FLASH WRITE failed at ROM offset 0x40000: the block is locked.\n");

  ASSERT_EQ(sim("inject chip-never-ready").status, 0);
  fw = slotio("fw '" + path("in.bin") + "' 0x80000 16k");
  EXPECT_EQ(fw.status, 255);
  EXPECT_EQ(after(fw.out, "0x4000 bytes"),
            "0x4000 bytes writeing.\nW\nError: FLASH WRITE failed at ROM offset 0x80000: the chip never reported "
            "ready.\n");
  ASSERT_EQ(sim("inject chip-ready").status, 0);
  fw = slotio("fw '" + path("in.bin") + "' 0x80000 16k");
  EXPECT_EQ(fw.status, 0) << fw.out;
  const CommandResult fr = slotio("fr '" + path("out.bin") + "' 0x80000 16k");
  ASSERT_EQ(fr.status, 0) << fr.out;
  EXPECT_EQ(bytes_of(read_file(path("out.bin"))), data);
}

TEST_F(RomE2e, AppendGoesBehindTheUsedData) {
  ASSERT_EQ(start("--rom buffered-pair:0016 --save none --time-scale 0.001").status, 0);
  const auto first = random_bytes(0x9000, 6), second = random_bytes(0x100, 7);
  write_bytes(path("first.bin"), first);
  write_bytes(path("second.bin"), second);
  CommandResult fa = slotio("fa '" + path("first.bin") + "'");
  ASSERT_EQ(fa.status, 0) << fa.out;
  EXPECT_EQ(after(fa.out, "Start="), "Start=0x0  0x9000 bytes writeing.\nWWW");
  fa = slotio("fa '" + path("second.bin") + "'");
  ASSERT_EQ(fa.status, 0) << fa.out;
  // A blank flash makes cart_flags 1 on this cartridge: the next 32 KB boundary.
  EXPECT_EQ(after(fa.out, "Start="), "Start=0x10000  0x100 bytes writeing.\nW");
  ASSERT_EQ(slotio("fr '" + path("out.bin") + "' 0x10000 0x100").status, 0);
  EXPECT_EQ(bytes_of(read_file(path("out.bin"))), second);
}

// The ROM offset of the first halfword that programming `next` over `old`
// (only bits from 1 to 0) cannot make `next`.
uint32_t first_unwritable(const std::vector<uint8_t>& old, const std::vector<uint8_t>& next, uint32_t at) {
  for (uint32_t i = 0; i + 1 < next.size(); i += 2) {
    const uint16_t o = old[at + i] | old[at + i + 1] << 8, n = next[i] | next[i + 1] << 8;
    if ((o & n) != n) return at + i;
  }
  return 0xFFFFFFFF;
}

struct UsedBlockCase {
  const char* rom;
  uint32_t block;
  const char* reason;  // a JEDEC-style chip times out on a 1 programmed over a 0
};
std::ostream& operator<<(std::ostream& o, const UsedBlockCase& c) { return o << c.rom; }
class OverAUsedBlock : public RomE2e, public ::testing::WithParamInterface<UsedBlockCase> {};

// FW at 0x4000, inside a block that holds data: the block is not erased, the
// write cannot be what was sent, and the line says where and why. A write
// from the block's start then works.
TEST_P(OverAUsedBlock, AWriteThatStartsInsideAUsedBlockIsCaughtAndTheNextRunWorks) {
  const UsedBlockCase& c = GetParam();
  ASSERT_EQ(start(std::string("--rom ") + c.rom + " --save none --time-scale 0.001").status, 0);
  const auto first = random_bytes(0x10000, 21), second = random_bytes(0x8000, 22);
  write_bytes(path("first.bin"), first);
  write_bytes(path("second.bin"), second);
  ASSERT_EQ(slotio("fw '" + path("first.bin") + "'").status, 0);

  const CommandResult fw = slotio("fw '" + path("second.bin") + "' 0x4000 32k");
  EXPECT_EQ(fw.status, 255);
  char line[400];
  std::snprintf(line, sizeof line,
                "0x8000 bytes writeing.\nWW\nError: FLASH WRITE failed at ROM offset 0x%X: %s; the write starts at "
                "0x4000, inside the block at 0x0, which is not erased and keeps its earlier data: start the write on "
                "a block start (a multiple of 0x%X).\n",
                first_unwritable(first, second, 0x4000), c.reason, c.block);
  EXPECT_EQ(after(fw.out, "0x8000 bytes"), line);

  ASSERT_EQ(slotio("fw '" + path("first.bin") + "'").status, 0);
  ASSERT_EQ(slotio("fr '" + path("back.bin") + "' 0 64k").status, 0);
  EXPECT_EQ(bytes_of(read_file(path("back.bin"))), first);
}

INSTANTIATE_TEST_SUITE_P(IntelAndJedec, OverAUsedBlock,
                         ::testing::Values(UsedBlockCase{"buffered-pair:0016", 0x40000,
                                                         "the flash does not hold the data programmed there, though "
                                                         "the chip reported it done"},
                                           UsedBlockCase{"jedec:22da", 0x10000, "the chip timed out"}),
                         [](const auto& info) { return info.index == 0 ? std::string("intel") : "jedec"; });

// A worn cell programs nothing although the chip says done: FW names its
// offset, on an Intel-style and a JEDEC-style flash; on the pair in the first
// unit of a piece (found while the chips program the next) and in its last.
struct WornCellCase {
  const char* rom;
  uint32_t in_piece;  // the worn halfword's offset in the 16 KB written at 0x40000
  const char* name;
};
std::ostream& operator<<(std::ostream& o, const WornCellCase& c) { return o << c.name; }
class WornRomCell : public RomE2e, public ::testing::WithParamInterface<WornCellCase> {};

TEST_P(WornRomCell, IsCaughtWithItsOffset) {
  const WornCellCase& c = GetParam();
  ASSERT_EQ(start(std::string("--rom ") + c.rom + " --save none --time-scale 0.001").status, 0);
  auto data = random_bytes(0x4000, 23);
  data[c.in_piece] = 0x00;  // the worn halfword has bits to program
  write_bytes(path("in.bin"), data);
  char offset[16];
  std::snprintf(offset, sizeof offset, "0x%X", 0x40000 + c.in_piece);
  ASSERT_EQ(sim(std::string("inject weak-bits ") + offset).status, 0);
  const CommandResult fw = slotio("fw '" + path("in.bin") + "' 0x40000 16k");
  EXPECT_EQ(fw.status, 255);
  EXPECT_EQ(after(fw.out, "0x4000 bytes"),
            "0x4000 bytes writeing.\nW\nError: FLASH WRITE failed at ROM offset " + std::string(offset) +
                ": the flash does not hold the data programmed there, though the chip reported it done.\n");
}

INSTANTIATE_TEST_SUITE_P(IntelAndJedec, WornRomCell,
                         ::testing::Values(WornCellCase{"buffered-pair:0018", 0x12, "intel"},
                                           WornCellCase{"buffered-pair:0018", 0x3FF2, "intel_last_unit"},
                                           WornCellCase{"jedec:22c4", 0x12, "jedec"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Words damaged on the link: FR leaves the user's earlier file as it was; FW
// says the data was damaged. Both end with 255.
TEST_F(RomE2e, DataDamagedOnTheLinkIsNeverTakenForGood) {
  ASSERT_EQ(start("--time-scale 0.001").status, 0);
  const auto data = random_bytes(0x8000, 24), earlier = random_bytes(100, 25);
  write_bytes(path("in.bin"), data);
  ASSERT_EQ(slotio("fw '" + path("in.bin") + "'").status, 0);  // cold: the monitor is resident from here
  write_bytes(path("out.bin"), earlier);

  // The 100th word of the data out of the target, and of the data into it.
  ASSERT_EQ(sim("inject link-noise to-host at " + std::to_string(warm_path_words_to_host() + 100)).status, 0);
  const CommandResult fr = slotio("fr '" + path("out.bin") + "' 0 32k");
  EXPECT_EQ(fr.status, 255);
  EXPECT_EQ(after(fr.out, "0x8000"), "0x8000 bytes reading.\n" + std::string(8, 'R') +
                                         "\nError: FLASH READ: the data was damaged on the way from the cartridge (the "
                                         "link check failed); " +
                                         path("out.bin") + " is left as it was.\n");
  EXPECT_EQ(bytes_of(read_file(path("out.bin"))), earlier);

  ASSERT_EQ(sim("inject link-noise to-target at " + std::to_string(WARM_PATH_WORDS_TO_TARGET + 4 + 100)).status, 0);
  const CommandResult fw = slotio("fw '" + path("in.bin") + "'");
  EXPECT_EQ(fw.status, 255);
  EXPECT_EQ(after(fw.out, "0x8000"),
            "0x8000 bytes writeing.\nWW\nError: FLASH WRITE: the data was damaged on the way to the cartridge (the "
            "link check failed); the cartridge does not hold what was sent.\n");

  // Without the noise both work again.
  ASSERT_EQ(slotio("fw '" + path("in.bin") + "'").status, 0);
  ASSERT_EQ(slotio("fr '" + path("out.bin") + "' 0 32k").status, 0);
  EXPECT_EQ(bytes_of(read_file(path("out.bin"))), data);
}

// FW and FA on a mask ROM are refused before anything is sent: the ROM is as it was.
TEST_F(RomE2e, WritesToAMaskRomAreRefused) {
  auto rom = random_bytes(4 * MB, 26);
  std::copy(std::begin(HEADER), std::end(HEADER), rom.begin() + 4);
  write_bytes(path("mask.bin"), rom);
  write_bytes(path("in.bin"), random_bytes(0x100, 27));
  ASSERT_EQ(start("--rom mask --save none --rom-file '" + path("mask.bin") + "'").status, 0);
  for (const char* op : {"fw", "fa"}) {
    const CommandResult r = slotio(std::string(op) + " '" + path("in.bin") + "'");
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find(std::string("Error: FLASH ") + (op[1] == 'w' ? "WRITE" : "APEND") +
                         " needs a flash ROM; this cartridge has none.\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("W\n"), std::string::npos) << r.out;
  }
  ASSERT_EQ(slotio("fr '" + path("out.bin") + "'").status, 0);
  EXPECT_EQ(bytes_of(read_file(path("out.bin"))), rom);
}

}  // namespace
