// FR, FW, FA and FE against a scripted cable, with the monitor resident: the
// records and data on the wire, the messages, and the files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "resident_monitor.h"
#include "scripted_cable.h"
#include "test_files.h"

namespace {

using Log = std::vector<std::string>;

// The record's 16 bytes after 00 04 are little-endian words: 22 00 FF FF is command 0xFFFF0022,
// the key that the tests use in command_replies to script its answer. The next two words are the
// address and the length, both zero here.
const std::string WRITE_REPORT = "msg 00 04 22 00 FF FF 00 00 00 00 00 00 00 00 00 00 00 00";
// Command 0xFFFF0023, which the operations send straight after the data. FW asks for the write
// report only behind it, so the logs compared below also fix that order.
const std::string TRANSFER_CRC = "msg 00 04 23 00 FF FF 00 00 00 00 00 00 00 00 00 00 00 00";

// The 64-byte read message for `words_hex` (two bytes, low first).
std::string long_read(const std::string& words_hex) {
  // Five bytes are set here and the loop adds 59 zeros to reach 64. The count is in 4-byte words,
  // not bytes: "00 04" is 0x0400 = 1024 words, answered by 4096 bytes, and "01 00" is one word,
  // answered by 4.
  std::string m = "msg 01 " + words_hex + " 07 00";
  for (int i = 5; i < 64; ++i) m += " 00";
  return m;
}

// A resident monitor in front of a flash ROM (no save memory); the report of
// every erase and programming command says it worked unless a test says not.
struct Cartridge {
  // The defaults describe 0x2000000 / 0x40000 = 128 blocks. Several tests lean on them without
  // naming them: FA's start addresses are worked out from this ROM size, and 0x2000000 is the
  // first offset that a write report cannot carry.
  std::uint32_t rom_kind = 3;
  std::uint32_t rom_size = 0x2000000;
  std::uint32_t block_size = 0x40000;
  std::uint32_t cart_flags = 0;
};

// Puts the cartridge's identification where the bring-up reads it and scripts the write report as
// two words, the fault and its ROM offset, where a pair of zeros means success. A test that wants
// another report has to set it after this call, which overwrites the entry.
void make_resident(ScriptedCable& cable, const Cartridge& c = {}) {
  script_resident_monitor(
      cable, {.rom_kind = c.rom_kind, .rom_size = c.rom_size, .block_size = c.block_size, .cart_flags = c.cart_flags});
  cable.command_replies[0xFFFF0022] = {0, 0};
}

// The operation's output: what follows the banner and the ROM size line.
std::string operation_output(const std::string& output) {
  // Each pass moves just past the next newline. When there is none, find gives npos and adding 1
  // wraps to 0, so output with fewer than two lines comes back whole and a failed comparison shows
  // all of it.
  std::size_t at = 0;
  for (int line = 0; line < 2 && at != std::string::npos; ++line) at = output.find('\n', at) + 1;
  return at == std::string::npos ? output : output.substr(at);
}

// Packs bytes into the little-endian words that a scripted reply is made of, the first byte
// lowest: 01 02 03 04 becomes 0x04030201. The count is rounded up and the missing bytes stay zero,
// so 5 bytes give 2 words.
std::vector<std::uint32_t> words_of(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint32_t> words((bytes.size() + 3) / 4, 0);
  for (std::size_t i = 0; i < bytes.size(); ++i) words[i / 4] |= std::uint32_t{bytes[i]} << (8 * (i % 4));
  return words;
}

// 0x400000 bytes in chunks of 4096 make 1024 reads, with one R printed for each. The log then
// holds the record, a read message and a reply per chunk, and the three entries of the link check.
TEST(FlashRead, WholeRomIsOneRecordAndFourKilobyteLongReads) {
  TestFiles files;
  const auto rom = pattern_bytes(0x400000);
  ScriptedCable cable;
  make_resident(cable, {.rom_kind = 2, .rom_size = 0x400000, .block_size = 0x20000});
  cable.command_replies[0xFFFF0012] = words_of(rom);
  const std::string name = files.path("rom.bin");
  const RunResult r = run_slotio({"fr", name}, cable);

  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(operation_output(r.output), "0x400000 bytes reading.\n" + std::string(1024, 'R'));
  const Log log = operation_log(cable);
  ASSERT_EQ(log.size(), 1u + 2 * 1024 + 3);
  // The address word 00 00 00 08 is 0x08000000: a read record carries the ROM offset added to that
  // base, whereas the write records below carry the bare offset. The length word 00 00 40 00 is
  // 0x400000.
  EXPECT_EQ(log[0], "msg 00 04 12 00 FF FF 00 00 00 08 00 00 40 00 00 00 00 00");
  EXPECT_EQ(log[1], long_read("00 04"));
  EXPECT_EQ(log[2], "in 4096");
  // After the data, the link check: CMD_TRANSFER_CRC and its one word.
  EXPECT_EQ(Log(log.end() - 3, log.end()), (Log{TRANSFER_CRC, "msg 01 01 00", "in 4"}));
  EXPECT_EQ(read_file(name), rom);
}

// 4097 is 0x1001, one byte more than a full chunk. The record keeps the exact byte length, but the
// second read must ask for a whole word, so 4100 bytes cross the link and the last three are
// dropped before the file is written.
TEST(FlashRead, PartChunkIsFetchedAsWholeWordsAndTheFileGetsTheBytesAsked) {
  TestFiles files;
  const auto rom = pattern_bytes(4100);
  ScriptedCable cable;
  make_resident(cable);
  cable.command_replies[0xFFFF0012] = words_of(rom);
  const std::string name = files.path("part.bin");
  const RunResult r = run_slotio({"fr", name, "0x100", "4097"}, cable);

  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(operation_output(r.output), "0x1001 bytes reading.\nRR");
  EXPECT_EQ(operation_log(cable), (Log{"msg 00 04 12 00 FF FF 00 01 00 08 01 10 00 00 00 00 00 00", long_read("00 04"),
                                       "in 4096", long_read("01 00"), "in 4", TRANSFER_CRC, "msg 01 01 00", "in 4"}));
  EXPECT_EQ(read_file(name), std::vector<std::uint8_t>(rom.begin(), rom.begin() + 4097));
}

// The run gets 0x10000 words, 256 KB of the 4 MB it asks for, and then its next read fails. By
// then data has already arrived, so the test shows that the named file is replaced only after a
// complete read.
TEST(FlashRead, ReadThatFailsHalfwayLeavesTheEarlierFileAsItWas) {
  TestFiles files;
  const std::string name = files.write("rom.bin", pattern_bytes(100));
  ScriptedCable cable;
  make_resident(cable, {.rom_kind = 2, .rom_size = 0x400000, .block_size = 0x20000});
  cable.command_replies[0xFFFF0012] = std::vector<std::uint32_t>(0x10000, 0);  // 256 KB, then nothing
  const RunResult r = run_slotio({"fr", name}, cable);

  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(read_file(name), pattern_bytes(100));
  // The directory must hold exactly one entry, the user's file. A partial file left behind under
  // another name would make this 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::filesystem::path(name).parent_path()), {}), 1)
      << "the temporary file is gone";
}

TEST(FlashWrite, FileGoesInOneRecordAndSixteenKilobytePiecesThenTheReportIsAsked) {
  TestFiles files;
  const auto data = pattern_bytes(10000);
  const std::string name = files.write("in.bin", data);
  ScriptedCable cable;
  make_resident(cable);
  const RunResult r = run_slotio({"fw", name}, cable);

  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(operation_output(r.output), "0x2710 bytes writeing.\nW");
  // 10000 is 0x2710, hence 10 27 00 00 in the length word. The message on pipe 2 counts words
  // instead: C4 09 is 0x09C4 = 2500, which is 10000 / 4. One piece holds up to 16384 bytes, so a
  // single W is printed.
  EXPECT_EQ(operation_log(cable),
            (Log{"msg 00 04 05 00 FF FF 00 00 00 00 10 27 00 00 00 00 00 00", "msg 02 C4 09", "out 10000", TRANSFER_CRC,
                 "msg 01 01 00", "in 4", WRITE_REPORT, "msg 01 02 00", "in 8"}));
  EXPECT_EQ(cable.out_data, data);
}

// Both limits apply to one command: 8m is 0x800000, more than the 0x400000 of ROM, and what
// remains is still more than the file's 0x5001 bytes. Each limit prints its own line, and the
// record carries the final length.
TEST(FlashWrite, LengthsAreClampedToTheRomAndThenToTheFile) {
  TestFiles files;
  const std::string name = files.write("in.bin", pattern_bytes(0x5001));
  ScriptedCable cable;
  make_resident(cable, {.rom_kind = 2, .rom_size = 0x400000, .block_size = 0x20000});
  const RunResult r = run_slotio({"fw", name, "0x20000", "8m"}, cable);

  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(operation_output(r.output),
            "Write size(0x800000) is too big.\nWrite size is larger than file size.\n0x5001 bytes writeing.\nWW");
  const Log log = operation_log(cable);
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(log[0], "msg 00 04 05 00 FF FF 00 00 02 00 01 50 00 00 00 00 00 00");
  // The first piece is full: 0x1000 words, or 0x4000 bytes. That leaves 0x1001 bytes, rounded up
  // to 0x401 words, which is the "01 04" of the second. Entry 2 between them is the first piece's
  // data.
  EXPECT_EQ(log[1], "msg 02 00 10");
  EXPECT_EQ(log[3], "msg 02 01 04");
  // The last word carries one byte of the file; the three that complete it are 0xFF.
  ASSERT_EQ(cable.out_data.size(), 0x5004u);
  EXPECT_EQ(std::vector<std::uint8_t>(cable.out_data.begin(), cable.out_data.begin() + 0x5001), pattern_bytes(0x5001));
  EXPECT_EQ(std::vector<std::uint8_t>(cable.out_data.end() - 3, cable.out_data.end()),
            (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF}));
}

// The length alone fits the ROM, but 0x3FC000 + 0x8000 is 0x404000, past 0x400000. Such a write is
// refused whole and not shortened, so the cartridge never receives part of a file.
TEST(FlashWrite, AWriteThatRunsPastTheRomsEndIsRefusedBeforeAnythingIsSent) {
  TestFiles files;
  const std::string name = files.write("in.bin", pattern_bytes(0x8000));
  ScriptedCable cable;
  make_resident(cable, {.rom_kind = 2, .rom_size = 0x400000, .block_size = 0x20000});
  const RunResult r = run_slotio({"fw", name, "0x3FC000", "0x8000"}, cable);

  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(operation_output(r.output),
            "Error: FLASH WRITE of 0x8000 bytes at 0x3FC000 runs past the end of the ROM (0x400000 bytes); nothing was "
            "written.\n");
  EXPECT_TRUE(operation_log(cable).empty());
}

// The forms of the command line that scripts use keep what they send.
TEST(FlashCommandLine, TheUsualFormsSendTheirStartAndLength) {
  // One command line and the record it must produce. The line holds the arguments behind the file
  // name, and each case has at least the start, which the trace message below relies on.
  struct Case {
    std::vector<std::string> line;  // after the file
    const char* word;
    std::string record;
  };
  // The suffixes are binary multiples and accept either case: 64k is 0x10000 and 1M is 0x100000. A
  // start of -1 sends the same record as 0. With the length left out, FW takes the file's 0x200000
  // bytes and FR the ROM's 0x400000.
  const Case cases[] = {
      {{"0x20000", "64k"}, "fw", "msg 00 04 05 00 FF FF 00 00 02 00 00 00 01 00 00 00 00 00"},
      {{"0", "64k"}, "fw", "msg 00 04 05 00 FF FF 00 00 00 00 00 00 01 00 00 00 00 00"},
      {{"-1", "64k"}, "fw", "msg 00 04 05 00 FF FF 00 00 00 00 00 00 01 00 00 00 00 00"},
      {{"0x40000", "1M"}, "fw", "msg 00 04 05 00 FF FF 00 00 04 00 00 00 10 00 00 00 00 00"},
      {{"0", "0x400"}, "fw", "msg 00 04 05 00 FF FF 00 00 00 00 00 04 00 00 00 00 00 00"},
      {{"0"}, "fw", "msg 00 04 05 00 FF FF 00 00 00 00 00 00 20 00 00 00 00 00"},
      {{"0"}, "fr", "msg 00 04 12 00 FF FF 00 00 00 08 00 00 40 00 00 00 00 00"},
      {{"0x20000", "0x400"}, "fr", "msg 00 04 12 00 FF FF 00 00 02 08 00 04 00 00 00 00 00 00"},
  };
  TestFiles files;
  // Larger than every length typed in the table, so none of the FW cases is cut down to the file's
  // size and the record shows the length as it was asked for.
  const std::string in = files.write("in.bin", pattern_bytes(0x200000));
  for (const Case& c : cases) {
    std::vector<std::string> arguments{c.word, std::string(c.word) == "fw" ? in : files.path("d.bin")};
    arguments.insert(arguments.end(), c.line.begin(), c.line.end());
    SCOPED_TRACE(arguments[0] + " " + arguments[2]);
    ScriptedCable cable;
    make_resident(cable, {.rom_kind = 2, .rom_size = 0x400000, .block_size = 0x20000});
    // 0x100000 words are 4 MB, enough for the longest read in the table, that of the whole ROM.
    // With fewer, that case would fail on its data although its record was right.
    cable.command_replies[0xFFFF0012] = std::vector<std::uint32_t>(0x100000, 0);
    const RunResult r = run_slotio(arguments, cable);
    EXPECT_EQ(r.status, 0) << r.output;
    const Log log = operation_log(cable);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], c.record);
  }
}

// A read past the ROM's end still reads (a mask ROM may be larger than it was
// found to be), but says so.
TEST(FlashRead, ARangePastTheRomsEndIsReadAndSaysItIsTooBig) {
  TestFiles files;
  ScriptedCable cable;
  make_resident(cable, {.rom_kind = 2, .rom_size = 0x400000, .block_size = 0x20000});
  cable.command_replies[0xFFFF0012] = std::vector<std::uint32_t>(0x800, 0);
  const std::string name = files.path("d.bin");
  // 0x3FF000 + 0x2000 is 0x401000, so the last 0x1000 bytes lie past the ROM's end. Unlike FW,
  // which refuses such a range, FR sends the length unchanged and the file gets all 0x2000 bytes.
  // The notice says "Write size" for a read as well.
  const RunResult r = run_slotio({"fr", name, "0x3FF000", "0x2000"}, cable);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(operation_output(r.output), "Write size(0x2000) is too big.\n0x2000 bytes reading.\nRR");
  EXPECT_EQ(operation_log(cable)[0], "msg 00 04 12 00 FF FF 00 F0 3F 08 00 20 00 00 00 00 00 00");
  EXPECT_EQ(read_file(name).size(), 0x2000u);
}

// An empty file is not an error: the record still goes out with length 0, one W is printed and the
// run succeeds. FA without room differs, since it sends no record and prints no W.
TEST(FlashWrite, EmptyFileSendsALengthOfZeroAndNoData) {
  TestFiles files;
  const std::string name = files.write("empty.bin", {});
  ScriptedCable cable;
  make_resident(cable);
  const RunResult r = run_slotio({"fw", name}, cable);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(operation_output(r.output), "0x0 bytes writeing.\nW");
  EXPECT_EQ(operation_log(cable)[0], "msg 00 04 05 00 FF FF 00 00 00 00 00 00 00 00 00 00 00 00");
  EXPECT_TRUE(cable.out_data.empty());
}

// The report is asked for only after all the data has gone, so both W marks of the 0x8000 bytes
// come before the error whatever offset failed. The newline at the start of each expected line
// ends that row of marks.
TEST(FlashWrite, FailureTheChipsReportEndsTheRunWithTheOffset) {
  const struct {
    std::uint32_t fault, offset;
    const char* line;
  } cases[] = {
      {0x1A2, 0x40000, "\nError: FLASH WRITE failed at ROM offset 0x40000: the block is locked.\n"},
      {0x190, 0x40010, "\nError: FLASH WRITE failed at ROM offset 0x40010: the chip reported a program error.\n"},
      {0x1B0, 0x20, "\nError: FLASH WRITE failed at ROM offset 0x20: the chip refused the command sequence.\n"},
      {0x200, 0x100, "\nError: FLASH WRITE failed at ROM offset 0x100: the chip timed out.\n"},
      {0x300, 0x1E, "\nError: FLASH WRITE failed at ROM offset 0x1E: the chip never reported ready.\n"},
  };
  TestFiles files;
  const std::string name = files.write("in.bin", pattern_bytes(0x8000));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ScriptedCable cable;
    make_resident(cable);
    cable.command_replies[0xFFFF0022] = {c.fault, c.offset};
    const RunResult r = run_slotio({"fw", name}, cable);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(operation_output(r.output), std::string("0x8000 bytes writeing.\nWW") + c.line);
  }
}

// The range check comes before any clamping: these lengths exceed the ROM too, yet the output has
// no "too big" line. -2 wraps to 0xFFFFFFFE and is refused, while -1 would count as absent. 3072m
// is 3072 * 0x100000 = 0xC0000000. FA is refused before its scan, so its log is empty as well.
TEST(FlashWrite, OffsetsAndLengthsOf0x80000000OrMoreAreRefused) {
  TestFiles files;
  const std::string name = files.write("in.bin", pattern_bytes(16));
  const struct {
    std::vector<std::string> arguments;
    const char* line;
  } cases[] = {
      {{"fw", name, "0x80000000", "16"}, "Error: start offset 0x80000000 is out of range (0x7FFFFFFF at most).\n"},
      {{"fw", name, "0", "0xFFFFFFFE"}, "Error: length 0xFFFFFFFE is out of range (0x7FFFFFFF at most).\n"},
      {{"fr", files.path("out.bin"), "-2", "4"},
       "Error: start offset 0xFFFFFFFE is out of range (0x7FFFFFFF at most).\n"},
      {{"fa", name, "0", "3072m"}, "Error: length 0xC0000000 is out of range (0x7FFFFFFF at most).\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ScriptedCable cable;
    make_resident(cable);
    const RunResult r = run_slotio(c.arguments, cable);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(operation_output(r.output), c.line);
    EXPECT_TRUE(operation_log(cable).empty());
  }
}

// The link check after the data: FR keeps the user's earlier file when the
// monitor's CRC differs; FW then says the data was damaged. A write report
// that no monitor sends (the replies out of step) is said to be so.
TEST(FlashReadAndWrite, TheLinkCheckAndAWriteReportThatCannotBeRight) {
  // The reading half uses 0x2000 bytes that all arrive, so the wrong CRC is the only thing that
  // can stop the file from being replaced.
  TestFiles files;
  const std::string earlier = files.write("rom.bin", pattern_bytes(100));
  ScriptedCable reading;
  make_resident(reading);
  reading.command_replies[0xFFFF0012] = words_of(pattern_bytes(0x2000));
  reading.command_replies[0xFFFF0023] = {0xCAFEF00D};
  RunResult r = run_slotio({"fr", earlier, "0", "0x2000"}, reading);
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(operation_output(r.output),
            "0x2000 bytes reading.\nRR\nError: FLASH READ: the data was damaged on the way from the cartridge (the "
            "link check failed); " +
                earlier + " is left as it was.\n");
  EXPECT_EQ(read_file(earlier), pattern_bytes(100));

  const std::string name = files.write("in.bin", pattern_bytes(0x8000));
  // The CRC and the report are judged together. A wrong CRC with a believable report means damaged
  // data, but a report that cannot be right takes precedence, as in the second case, where both
  // are wrong. A report cannot be right if its offset is not inside the ROM (0x2000000 is the
  // first such offset) or if it gives an offset with fault 0. The message quotes the report's
  // first word.
  const struct {
    const char* what;
    std::vector<std::uint32_t> crc;  // empty: the cable's own, right one
    std::vector<std::uint32_t> report;
    const char* line;
  } writes[] = {
      {"damaged data",
       {0xCAFEF00D},
       {0, 0},
       "\nError: FLASH WRITE: the data was damaged on the way to the cartridge (the link check failed); the cartridge "
       "does not hold what was sent.\n"},
      {"4 stray bytes ahead of the replies",
       {0xEEEEEEEE},
       {0xEEEEEEEE, 0xEEEEEEEE},
       "\nError: FLASH WRITE: the cable answered 0xEEEEEEEE where the write report was due: the link is out of step "
       "with the monitor, and nothing it reported can be trusted. The next run starts it afresh.\n"},
      {"a fault with an offset past the ROM",
       {},
       {0x400, 0x2000000},
       "\nError: FLASH WRITE: the cable answered 0x400 where the write report was due: the link is out of step with "
       "the monitor, and nothing it reported can be trusted. The next run starts it afresh.\n"},
      {"no fault with an offset",
       {},
       {0, 0x40},
       "\nError: FLASH WRITE: the cable answered 0x0 where the write report was due: the link is out of step with "
       "the monitor, and nothing it reported can be trusted. The next run starts it afresh.\n"},
  };
  for (const auto& c : writes) {
    SCOPED_TRACE(c.what);
    ScriptedCable cable;
    make_resident(cable);
    // An entry in command_replies replaces the CRC that the scripted cable gives by itself, so it
    // is set only when a case wants a wrong one. Storing the empty list would take the right
    // answer away.
    if (!c.crc.empty()) cable.command_replies[0xFFFF0023] = c.crc;
    cable.command_replies[0xFFFF0022] = c.report;
    r = run_slotio({"fw", name}, cable);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(operation_output(r.output), std::string("0x8000 bytes writeing.\nWW") + c.line);
  }
}

// The flash did not hold what was programmed (fault 0x400). When the write
// started inside a block, that block was not erased: the line says so.
TEST(FlashWrite, DataTheFlashDoesNotHoldIsReportedWithItsLikelyCause) {
  TestFiles files;
  const std::string name = files.write("in.bin", pattern_bytes(0x10000));
  // The blocks are 0x40000 long. 0x4000 lies inside the block at 0x0 and 0x44000 inside the one at
  // 0x40000, so both get the advice about the block start. It does not depend on the fault, as the
  // time-out in the second case shows. 0x40000 is itself a block start, so the third line ends
  // after the fault.
  const struct {
    const char* start;
    const char* record_start;  // the address word of CMD_PROGRAM_ROM
    std::uint32_t fault, offset;
    const char* line;
  } cases[] = {
      {"0x4000", "00 40 00 00", 0x400, 0x4000,
       "\nError: FLASH WRITE failed at ROM offset 0x4000: the flash does not hold the data programmed there, though "
       "the chip reported it done; the write starts at 0x4000, inside the block at 0x0, which is not erased and "
       "keeps its earlier data: start the write on a block start (a multiple of 0x40000).\n"},
      {"0x44000", "00 40 04 00", 0x200, 0x44002,
       "\nError: FLASH WRITE failed at ROM offset 0x44002: the chip timed out; the write starts at 0x44000, inside "
       "the block at 0x40000, which is not erased and keeps its earlier data: start the write on a block start (a "
       "multiple of 0x40000).\n"},
      {"0x40000", "00 00 04 00", 0x400, 0x40010,
       "\nError: FLASH WRITE failed at ROM offset 0x40010: the flash does not hold the data programmed there, "
       "though the chip reported it done.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    ScriptedCable cable;
    make_resident(cable);
    cable.command_replies[0xFFFF0022] = {c.fault, c.offset};
    const RunResult r = run_slotio({"fw", name, c.start, "0x10000"}, cable);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(operation_output(r.output), std::string("0x10000 bytes writeing.\nWWWW") + c.line);
    // The fixed part of the record is 22 characters and the address word "00 40 00 00" is 11, so
    // 33 characters compare the command and the start and leave out the length.
    EXPECT_EQ(operation_log(cable)[0].substr(0, 33), "msg 00 04 05 00 FF FF " + std::string(c.record_start));
  }
}

// -1 is what an absent number reads as: typed as -1, 0xFFFFFFFF or 4294967295,
// it takes the default (the whole ROM, the whole file).
TEST(FlashReadAndWrite, ANumberThatReadsAsMinusOneCountsAsAbsent) {
  TestFiles files;
  const std::string in = files.write("in.bin", pattern_bytes(16));
  // The default length is the whole ROM size and is not reduced by the start. In the second case
  // 0x10 + 0x400000 ends 16 bytes past the ROM, and the read still goes ahead with the full
  // 0x400000 in its record.
  const struct {
    std::vector<std::string> arguments;
    const char* record;
  } cases[] = {
      {{"fr", files.path("out.bin"), "-1", "0xFFFFFFFF"}, "msg 00 04 12 00 FF FF 00 00 00 08 00 00 40 00 00 00 00 00"},
      {{"fr", files.path("out.bin"), "0x10", "4294967295"},
       "msg 00 04 12 00 FF FF 10 00 00 08 00 00 40 00 00 00 00 00"},
      {{"fw", in, "4294967295", "-1"}, "msg 00 04 05 00 FF FF 00 00 00 00 10 00 00 00 00 00 00 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[2] + " " + c.arguments[3]);
    ScriptedCable cable;
    make_resident(cable, {.rom_kind = 2, .rom_size = 0x400000, .block_size = 0x20000});
    cable.command_replies[0xFFFF0012] = words_of(pattern_bytes(0x400000));
    const RunResult r = run_slotio(c.arguments, cable);
    EXPECT_EQ(r.status, 0) << r.output;
    const Log log = operation_log(cable);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], c.record);
  }
}

// The scan, command 0xFFFF0020, answers with the free bytes at the ROM's end, so the used part is
// 0x2000000 minus that. Free 0x1F00000 means 0x100000 used: with cart_flags 1 the data goes right
// there, with 0 it goes to 0x408000. An entirely free ROM starts at 0x0 even with flags 0.
TEST(FlashAppend, StartFollowsTheUsedDataAndTheLayoutOfThePlainCartridge) {
  // The last two cases sit at the edge of the plain layout. Exactly 0x400000 used still gives
  // 0x408000. In the last, 0x1BFFFE0 bytes are free, so 0x400020 are used, and the next multiple
  // of 0x8000 above that is 0x408000.
  const struct {
    std::uint32_t free, cart_flags;
    const char* line;
    const char* record;  // CMD_PROGRAM_ROM with the start and the length
  } cases[] = {
      {0x1F00000, 0, "Start=0x408000  0x100 bytes writeing.\n",
       "msg 00 04 05 00 FF FF 00 80 40 00 00 01 00 00 00 00 00 00"},
      {0x1F00000, 1, "Start=0x100000  0x100 bytes writeing.\n",
       "msg 00 04 05 00 FF FF 00 00 10 00 00 01 00 00 00 00 00 00"},
      {0x2000000, 0, "Start=0x0  0x100 bytes writeing.\n", "msg 00 04 05 00 FF FF 00 00 00 00 00 01 00 00 00 00 00 00"},
      {0x1C00000, 0, "Start=0x408000  0x100 bytes writeing.\n",
       "msg 00 04 05 00 FF FF 00 80 40 00 00 01 00 00 00 00 00 00"},
      {0x1BF8000 + 0x7FE0, 0, "Start=0x408000  0x100 bytes writeing.\n",
       "msg 00 04 05 00 FF FF 00 80 40 00 00 01 00 00 00 00 00 00"},
  };
  TestFiles files;
  const std::string name = files.write("in.bin", pattern_bytes(0x100));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ScriptedCable cable;
    make_resident(cable, {.cart_flags = c.cart_flags});
    cable.command_replies[0xFFFF0020] = {c.free};
    const RunResult r = run_slotio({"fa", name}, cable);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(operation_output(r.output), std::string(c.line) + "W");
    EXPECT_EQ(operation_log(cable), (Log{"msg 00 04 20 00 FF FF 00 00 00 00 00 00 00 00 00 00 00 00", "msg 01 01 00",
                                         "in 4", c.record, "msg 02 40 00", "out 256", TRANSFER_CRC, "msg 01 01 00",
                                         "in 4", WRITE_REPORT, "msg 01 02 00", "in 8"}));
  }
}

// Free 0x8000 puts the start at 0x2000000 - 0x8000 = 0x1FF8000, although 0 was typed as the start:
// the scan decides. The length 0x9000 is cut to the room left but, unlike in FW, not to the file,
// so 10 bytes of data are followed by 0x7FF6 bytes of 0xFF.
TEST(FlashAppend, ClampsToTheRoomLeftAndPadsPastTheFileWith0xFF) {
  TestFiles files;
  const std::string name = files.write("in.bin", pattern_bytes(10));
  ScriptedCable cable;
  make_resident(cable, {.cart_flags = 1});
  cable.command_replies[0xFFFF0020] = {0x8000};
  const RunResult r = run_slotio({"fa", name, "0", "0x9000"}, cable);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(operation_output(r.output), "Write size(0x9000) is too big.\nStart=0x1FF8000  0x8000 bytes writeing.\nWW");
  ASSERT_EQ(cable.out_data.size(), 0x8000u);
  auto expected = pattern_bytes(10);
  expected.resize(0x8000, 0xFF);
  EXPECT_EQ(cable.out_data, expected);

  // No room at all: nothing is sent after the scan.
  ScriptedCable full;
  // With nothing free the start equals the ROM size and the length drops to 0. The run still
  // succeeds, and the three log entries are the scan's record, its read message and its reply.
  make_resident(full, {.cart_flags = 1});
  full.command_replies[0xFFFF0020] = {0};
  const RunResult none = run_slotio({"fa", name}, full);
  ASSERT_EQ(none.status, 0);
  EXPECT_EQ(operation_output(none.output), "Write size(0xA) is too big.\nStart=0x2000000  0x0 bytes writeing.\n");
  EXPECT_EQ(operation_log(full).size(), 3u);
}

// 0x1000000 / 0x20000 is 128 blocks, with one E for each. A block takes six log entries: the erase
// record, a read message and a one-word reply, then the same three for the report, whose reply is
// two words.
TEST(FlashErase, OneEraseAndOneReportPerBlock) {
  ScriptedCable cable;
  make_resident(cable, {.rom_kind = 3, .rom_size = 0x1000000, .block_size = 0x20000});
  cable.command_replies[0xFFFF0003] = {DONE};
  const RunResult r = run_slotio({"fe"}, cable);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(operation_output(r.output), "Erase START.\n" + std::string(128, 'E') + "\nErase END.\n");
  const Log log = operation_log(cable);
  ASSERT_EQ(log.size(), 128u * 6);
  EXPECT_EQ(Log(log.begin(), log.begin() + 6), (Log{"msg 00 04 03 00 FF FF 00 00 00 00 00 00 00 00 00 00 00 00",
                                                    "msg 01 01 00", "in 4", WRITE_REPORT, "msg 01 02 00", "in 8"}));
  EXPECT_EQ(log[6], "msg 00 04 03 00 FF FF 00 00 02 00 00 00 00 00 00 00 00 00");
  // The last block starts at 127 * 0x20000 = 0xFE0000, so the address advances by the block size
  // the cartridge reported and the loop stops short of the ROM's end.
  EXPECT_EQ(log[127 * 6], "msg 00 04 03 00 FF FF 00 00 FE 00 00 00 00 00 00 00 00 00");
}

// The erase command itself answers DONE here, and only the report behind it carries the fault. No
// E is printed, so a block is marked only once its report is good, and "Erase END." does not
// appear after a failure.
TEST(FlashErase, StopsAtTheFirstBlockThatFailsAndRefusesARomWithoutBlocks) {
  ScriptedCable cable;
  make_resident(cable, {.rom_kind = 3, .rom_size = 0x1000000, .block_size = 0x20000});
  cable.command_replies[0xFFFF0003] = {DONE};
  cable.command_replies[0xFFFF0022] = {0x300, 0};
  const RunResult r = run_slotio({"fe"}, cable);
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(operation_output(r.output),
            "Erase START.\n\nError: FLASH ALL ERASE failed at ROM offset 0x0: the chip never reported ready.\n");
}

// A mask ROM (kind 1) and no ROM (kind 0) report block size 0: FE, FW and FA
// are refused before the operation sends anything.
TEST(FlashEraseWriteAndAppend, ACartridgeWithoutFlashIsRefusedBeforeAnythingIsSent) {
  TestFiles files;
  const std::string name = files.write("in.bin", pattern_bytes(0x100));
  const struct {
    std::vector<std::string> args;
    const char* line;
  } cases[] = {
      {{"fe"}, "Error: FLASH ALL ERASE needs a flash ROM; this cartridge has none.\n"},
      {{"fw", name}, "Error: FLASH WRITE needs a flash ROM; this cartridge has none.\n"},
      {{"fa", name}, "Error: FLASH APEND needs a flash ROM; this cartridge has none.\n"},
  };
  for (const auto& c : cases) {
    for (const std::uint32_t kind : {0u, 1u}) {
      SCOPED_TRACE(c.args[0] + " on kind " + std::to_string(kind));
      ScriptedCable mask;
      // The ROM size stays at 0x400000 for both kinds, so the refusal cannot come from a ROM of
      // size zero. For FA the empty log also means that the scan for free space was not sent.
      make_resident(mask, {.rom_kind = kind, .rom_size = 0x400000, .block_size = 0});
      const RunResult m = run_slotio(c.args, mask);
      EXPECT_EQ(m.status, -1);
      EXPECT_TRUE(m.output.ends_with(c.line)) << m.output;
      EXPECT_TRUE(operation_log(mask).empty());
      EXPECT_TRUE(mask.out_data.empty());
    }
  }
}

}  // namespace

namespace {

// DONE_WORD goes back into the resident register, as the run's last exchange,
// exactly when the monitor was left waiting for a record: after a finished
// operation, after a failure the monitor reported, after a refusal that sent
// nothing; never when the run ended in the middle of an exchange.
TEST(Residency, TheMonitorIsMarkedResidentOnlyWhenTheRunEndsInStep) {
  TestFiles files;
  const std::string in = files.write("in.bin", pattern_bytes(0x8000));
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    std::uint32_t report_fault;
    int fail_read;  // the bring-up takes 8 reads on the resident path
    bool resident_after;
  } cases[] = {
      {"a finished FR", {"fr", "out.bin", "0", "0x2000"}, 0, 0, true},
      {"a finished FW", {"fw", "in.bin"}, 0, 0, true},
      {"an FW whose chips reported a failure", {"fw", "in.bin"}, 0x1A2, 0, true},
      {"an FW refused before anything was sent", {"fw", "in.bin", "0x1FFC000", "0x8000"}, 0, 0, true},
      {"an FR whose second chunk never came", {"fr", "out.bin", "0", "0x2000"}, 0, 10, false},
      {"an FW whose report never came", {"fw", "in.bin"}, 0, 9, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedCable cable;
    make_resident(cable);
    // 0x800 words are the 0x2000 bytes that the FR cases ask for, so the reply never runs short
    // and only fail_read_number can break a read.
    cable.command_replies[0xFFFF0012] = std::vector<std::uint32_t>(0x800, 0);
    cable.command_replies[0xFFFF0022] = {c.report_fault, 0};
    cable.fail_read_number = c.fail_read;
    std::vector<std::string> arguments = c.arguments;
    // The table holds bare file names. They are placed in the test's own directory here, on a copy
    // because the cases are const.
    arguments[1] = files.path(arguments[1]);
    run_slotio(arguments, cable);
    // The resident write is the last but one entry of a run that ended in step, as one more entry
    // is logged behind it. The size test keeps the index from wrapping on a log of fewer than two
    // entries.
    const bool marked = cable.log.size() >= 2 && cable.log[cable.log.size() - 2] == RESIDENT_WRITE;
    EXPECT_EQ(marked, c.resident_after);
    EXPECT_EQ(cable.registers[1], c.resident_after ? DONE : 0u);
  }
}

}  // namespace
