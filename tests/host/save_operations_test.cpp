// SR and SW against a scripted cable with the monitor resident: the commands
// per save type, the chunks, the clamp and the boundary error, the
// acknowledgements, and what becomes of the files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "resident_monitor.h"
#include "scripted_cable.h"
#include "test_files.h"

namespace {

constexpr std::uint32_t FAIL = 0x4C494146;
const std::string TRANSFER_CRC = "msg 00 04 23 00 FF FF 00 00 00 00 00 00 00 00 00 00 00 00";

struct SaveCartridge {
  std::uint32_t save_type;
  std::uint32_t cart_flags;
};

// The resident monitor found this save type when it was uploaded.
void script_resident(ScriptedCable& cable, SaveCartridge cart) {
  script_resident_monitor(cable, {.save_type = cart.save_type, .cart_flags = cart.cart_flags});  // no ROM
}

std::vector<std::uint32_t> words_of(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t n) {
  std::vector<std::uint32_t> words(n / 4);
  for (std::size_t i = 0; i < n; ++i) words[i / 4] |= std::uint32_t{bytes[at + i]} << (8 * (i % 4));
  return words;
}

// The command record message, as the cable log shows it.
std::string record(std::uint32_t code, std::uint32_t address, std::uint32_t length) {
  std::uint8_t bytes[18] = {0x00, 0x04};
  const std::uint32_t words[4] = {code, address, length, 0};
  for (int w = 0; w < 4; ++w)
    for (int i = 0; i < 4; ++i) bytes[2 + 4 * w + i] = static_cast<std::uint8_t>(words[w] >> (8 * i));
  return "msg " + hex_bytes(bytes, sizeof bytes);
}

// The output after the banner and the identification lines.
std::string operation_output(const std::string& output) {
  const auto type_line = output.rfind("SIZE=");
  return output.substr(output.find('\n', type_line == std::string::npos ? 0 : type_line) + 1);
}

TEST(SaveRead, ReadsTheWholeSramChunkByChunkIntoTheFile) {
  TestFiles files;
  ScriptedCable cable;
  script_resident(cable, {1, 0});
  const auto save = pattern_bytes(0x8000);
  // The same reply for every CMD_READ_SAVE: chunk k of the save is checked
  // through the offsets the records name.
  cable.command_replies[0xFFFF000D] = words_of(save, 0, 0x1000);
  const auto result = run_slotio({"SR", files.path("save.bin")}, cable);
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("SRAM256K SIZE=0x8000\n0x8000 bytes reading.\nRRRRRRRR"), std::string::npos)
      << result.output;
  std::vector<std::string> expected;
  for (std::uint32_t offset = 0; offset < 0x8000; offset += 0x1000) {
    // Each chunk's data, then the link check of its words.
    expected.push_back(record(0xFFFF000D, offset, 0x1000));
    expected.push_back("msg 01 00 04");
    expected.push_back("in 4096");
    expected.push_back(TRANSFER_CRC);
    expected.push_back("msg 01 01 00");
    expected.push_back("in 4");
  }
  EXPECT_EQ(operation_log(cable), expected);
  std::vector<std::uint8_t> file;
  for (int k = 0; k < 8; ++k) file.insert(file.end(), save.begin(), save.begin() + 0x1000);
  EXPECT_EQ(read_file(files.path("save.bin")), file);
}

TEST(SaveRead, ReadsWholeChunksWithTheCommandOfTheSaveType) {
  struct Case {
    SaveCartridge cart;
    std::vector<std::string> arguments;
    std::vector<std::string> records;
    std::size_t file_bytes;
  };
  const Case cases[] = {
      // 16 bytes asked: the whole first chunk comes.
      {{1, 0}, {"0x100", "0x10"}, {record(0xFFFF000D, 0x100, 0x1000)}, 0x1000},
      {{7, 2},
       {"0", "0x4000"},
       {record(0xFFFF0006, 0x09F00000, 0x2000), record(0xFFFF0006, 0x09F02000, 0x2000)},
       0x4000},
      {{4, 2}, {}, {record(0xFFFF000E, 0, 0x200)}, 0x200},
      {{5, 2}, {}, {record(0xFFFF000E, 0, 0x2000)}, 0x2000},
      {{6, 2}, {"0x1F000", "0x1000"}, {record(0xFFFF000D, 0x1F000, 0x1000)}, 0x1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.records[0]);
    TestFiles files;
    ScriptedCable cable;
    script_resident(cable, c.cart);
    const std::uint32_t chunk = static_cast<std::uint32_t>(c.file_bytes / c.records.size());
    const auto data = pattern_bytes(chunk);
    for (std::uint32_t code : {0xFFFF000Du, 0xFFFF0006u, 0xFFFF000Eu})
      cable.command_replies[code] = words_of(data, 0, chunk);
    std::vector<std::string> arguments = {"sr", files.path("save.bin")};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const auto result = run_slotio(arguments, cable);
    EXPECT_EQ(result.status, 0) << result.output;
    std::vector<std::string> records;
    for (const auto& entry : operation_log(cable))
      if (entry.rfind("msg 00 04", 0) == 0 && entry != TRANSFER_CRC) records.push_back(entry);
    EXPECT_EQ(records, c.records);
    EXPECT_EQ(read_file(files.path("save.bin")).size(), c.file_bytes);
  }
}

// The cable goes away in the middle of the read, or the link check of the
// first chunk fails (the monitor's CRC is not the host's): the earlier file
// stays as it was.
TEST(SaveRead, AReadThatFailsHalfwayLeavesTheEarlierFileAsItWas) {
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged" : "cut");
    TestFiles files;
    const auto earlier = pattern_bytes(100);
    const std::string name = files.write("save.bin", earlier);
    ScriptedCable cable;
    script_resident(cable, {1, 0});
    cable.command_replies[0xFFFF000D] = std::vector<std::uint32_t>(1024, 0x12345678);
    if (damaged)
      cable.command_replies[0xFFFF0023] = {0};
    else
      cable.transfer_budget = 30;
    const auto result = run_slotio({"SR", name}, cable);
    EXPECT_EQ(result.status, -1);
    EXPECT_EQ(read_file(name), earlier);
    if (damaged) {
      EXPECT_EQ(operation_output(result.output),
                "0x8000 bytes reading.\nR\nError: SAVE READ: the data was damaged on the way from the cartridge (the "
                "link check failed); " +
                    name + " is left as it was.\n");
    } else {
      // The cable's failure ends the line of progress characters first.
      const std::string end = "R\nError: cable read failed.\n";
      EXPECT_EQ(result.output.substr(result.output.size() - end.size()), end) << result.output;
    }
  }
}

std::vector<std::uint8_t> pattern_from(std::size_t n, std::uint8_t seed) {
  auto bytes = pattern_bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(b ^ seed);
  return bytes;
}

TEST(SaveWrite, WritesTheFileInChunksEachAcknowledgedBeforeTheNext) {
  TestFiles files;
  ScriptedCable cable;
  script_resident(cable, {1, 0});
  cable.command_replies[0xFFFF0010] = {DONE};
  const auto data = pattern_from(0x8000, 0x5A);
  const auto result = run_slotio({"SW", files.write("save.bin", data)}, cable);
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("SRAM256K SIZE=0x8000\n0x8000 bytes writeing.\nWWWWWWWW"), std::string::npos)
      << result.output;
  std::vector<std::string> expected;
  for (std::uint32_t offset = 0; offset < 0x8000; offset += 0x1000) {
    expected.push_back(record(0xFFFF0010, offset, 0x1000));
    expected.push_back("msg 02 00 04");
    expected.push_back("out 4096");
    // The acknowledgement, then the link check of the chunk's words.
    expected.push_back("msg 01 01 00");
    expected.push_back("in 4");
    expected.push_back(TRANSFER_CRC);
    expected.push_back("msg 01 01 00");
    expected.push_back("in 4");
  }
  EXPECT_EQ(operation_log(cable), expected);
  EXPECT_EQ(cable.out_data, data);
}

TEST(SaveWrite, ClampsToTheDeviceAndRefusesWhatIsOffAChunkBoundary) {
  struct Case {
    SaveCartridge cart;
    std::size_t file_bytes;
    std::vector<std::string> arguments;
    int status;
    std::string text;  // what follows the save type line
    std::size_t bytes_sent;
  };
  const Case cases[] = {
      {{1, 0}, 100, {}, -1, "SAVE read size and offset must be 0x1000 boundary.\n", 0},
      {{4, 2},
       512,
       {"0x100", "0x200"},
       -1,
       "Write size is longer than device.\nSAVE read size and offset must be 0x200 boundary.\n",
       0},
      {{2, 0},
       0x200000,
       {},
       0,
       "Write size is longer than device.\n0x40000 bytes writeing.\n" + std::string(64, 'W'),
       0x40000},
      {{0, 2}, 0x1000, {}, 0, "Write size is longer than device.\n0x0 bytes writeing.\n", 0},
      {{1, 0},
       0x1000,
       {"0x80000000", "0x1000"},
       -1,
       "Error: start offset 0x80000000 is out of range (0x7FFFFFFF at most).\n",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TestFiles files;
    ScriptedCable cable;
    script_resident(cable, c.cart);
    cable.command_replies[0xFFFF0010] = {DONE};
    cable.command_replies[0xFFFF000F] = {DONE};
    std::vector<std::string> arguments = {"sw", files.write("save.bin", pattern_bytes(c.file_bytes))};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const auto result = run_slotio(arguments, cable);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(operation_output(result.output), c.text);
    EXPECT_EQ(cable.out_data.size(), c.bytes_sent);
  }
}

// A start at or past the save's end addresses nothing of it; a read past the
// end is cut to it, as a write is.
TEST(SaveRanges, StartPastTheEndIsRefusedAndAReadPastTheEndIsCut) {
  struct Case {
    SaveCartridge cart;
    const char* word;
    std::vector<std::string> numbers;
    int status;
    std::string text;  // what follows the save type line
    std::vector<std::string> records;
  };
  const std::string past = "Error: start offset 0x30000 is at or past the end of the save memory (0x20000 bytes).\n";
  const Case cases[] = {
      {{6, 2}, "sw", {"0x30000", "0x1000"}, -1, past, {}},
      {{6, 2}, "sr", {"0x30000", "0x1000"}, -1, past, {}},
      {{6, 2},
       "sr",
       {"0x20000", "0x1000"},
       -1,
       "Error: start offset 0x20000 is at or past the end of the save memory (0x20000 bytes).\n",
       {}},
      {{1, 0},
       "sr",
       {"0", "0x7FFFFFFF"},
       0,
       "Write size is longer than device.\n0x8000 bytes reading.\nRRRRRRRR",
       {record(0xFFFF000D, 0, 0x1000), record(0xFFFF000D, 0x1000, 0x1000), record(0xFFFF000D, 0x2000, 0x1000),
        record(0xFFFF000D, 0x3000, 0x1000), record(0xFFFF000D, 0x4000, 0x1000), record(0xFFFF000D, 0x5000, 0x1000),
        record(0xFFFF000D, 0x6000, 0x1000), record(0xFFFF000D, 0x7000, 0x1000)}},
      {{1, 0},
       "sr",
       {"0x7000", "0x2000"},
       0,
       "Write size is longer than device.\n0x1000 bytes reading.\nR",
       {record(0xFFFF000D, 0x7000, 0x1000)}},
      {{1, 0}, "sr", {"0x7000", "0x1000"}, 0, "0x1000 bytes reading.\nR", {record(0xFFFF000D, 0x7000, 0x1000)}},
      // No save memory: nothing to read, as before.
      {{0, 2}, "sr", {}, 0, "0x0 bytes reading.\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.word) + (c.numbers.empty() ? "" : " " + c.numbers[0] + " " + c.numbers[1]));
    TestFiles files;
    ScriptedCable cable;
    script_resident(cable, c.cart);
    cable.command_replies[0xFFFF000D] = words_of(pattern_bytes(0x1000), 0, 0x1000);
    cable.command_replies[0xFFFF0011] = {DONE};
    const bool writes = std::string(c.word) == "sw";
    const std::string name = writes ? files.write("in.bin", pattern_bytes(0x1000)) : files.path("out.bin");
    std::vector<std::string> arguments = {c.word, name};
    arguments.insert(arguments.end(), c.numbers.begin(), c.numbers.end());
    const auto result = run_slotio(arguments, cable);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(operation_output(result.output), c.text);
    std::vector<std::string> records;
    for (const auto& entry : operation_log(cable))
      if (entry.rfind("msg 00 04", 0) == 0 && entry != TRANSFER_CRC) records.push_back(entry);
    EXPECT_EQ(records, c.records);
    EXPECT_TRUE(cable.out_data.empty());
    if (!writes) {
      EXPECT_EQ(std::filesystem::exists(name), c.status == 0);
    }
  }
}

// A cable that cuts the file short when the first chunk's record goes out:
// the file shrinks after it was measured, while it is read.
class ShrinkingFileCable : public ScriptedCable {
 public:
  std::string file;
  std::uintmax_t shrink_to = 0;
  bool write(int pipe, const void* data, std::size_t n) override {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (pipe == 0 && n == 18 && bytes[0] == 0x00 && bytes[1] == 0x04 && bytes[3] == 0x00 && bytes[2] == 0x10)
      std::filesystem::resize_file(file, shrink_to);
    return ScriptedCable::write(pipe, data, n);
  }
};

TEST(SaveWrite, AFileThatShrinksWhileItIsReadEndsTheRunAsFlashWriteDoes) {
  TestFiles files;
  ShrinkingFileCable cable;
  script_resident(cable, {1, 0});
  cable.command_replies[0xFFFF0010] = {DONE};
  cable.file = files.write("save.bin", pattern_bytes(0x3000));
  cable.shrink_to = 0x1800;
  const auto result = run_slotio({"sw", cable.file}, cable);
  EXPECT_EQ(result.status, -1);
  EXPECT_EQ(operation_output(result.output),
            "0x3000 bytes writeing.\nWWW\nError: " + cable.file +
                ": only 0x1800 of 0x3000 bytes could be read; the rest was written as 0xFF.\n");
}

TEST(SaveWrite, PadsPastTheEndOfTheFileWithErasedBytes) {
  TestFiles files;
  ScriptedCable cable;
  script_resident(cable, {1, 0});
  cable.command_replies[0xFFFF0010] = {DONE};
  const auto data = pattern_from(0x1800, 0x33);
  const auto result = run_slotio({"SW", files.write("save.bin", data), "0", "0x3000"}, cable);
  EXPECT_EQ(result.status, 0) << result.output;
  auto expected = data;
  expected.resize(0x3000, 0xFF);
  EXPECT_EQ(cable.out_data, expected);
}

TEST(SaveWrite, AChunkTheMonitorDidNotWriteEndsTheRunNamingItsOffset) {
  TestFiles files;
  ScriptedCable cable;
  script_resident(cable, {6, 2});
  cable.command_replies[0xFFFF0011] = {FAIL};
  const auto result = run_slotio({"SW", files.write("save.bin", pattern_bytes(0x3000)), "0x3000", "0x3000"}, cable);
  EXPECT_EQ(result.status, -1);
  EXPECT_NE(result.output.find("0x3000 bytes writeing.\nW\nError: the save memory did not take the data at offset "
                               "0x3000.\n"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(cable.out_data.size(), 0x1000u);  // no further chunk
}

// The link check after each chunk: a CRC of the chunk's words other than the
// host's means a word was damaged on the way; an acknowledgement that is
// neither DONE_WORD nor WRITE_FAILED_WORD means the replies are out of step.
// A write sends no further chunk (a read's is in the test above).
TEST(SaveWrite, TheLinkCheckAndRepliesThatCannotBeRight) {
  const std::string damaged_write =
      "0x3000 bytes writeing.\nW\nError: SAVE WRITE: the data was damaged on the way to the cartridge (the link check "
      "failed); the cartridge does not hold what was sent.\n";
  const struct {
    const char* what;
    std::vector<std::uint32_t> acknowledgement;
    std::vector<std::uint32_t> crc;  // empty: the cable's own, right one
    std::string text;
  } writes[] = {
      {"a damaged chunk", {DONE}, {0x12345678}, damaged_write},
      {"an acknowledgement out of step",
       {0xEEEEEEEE},
       {},
       "0x3000 bytes writeing.\nW\nError: SAVE WRITE: the cable answered 0xEEEEEEEE where the chunk's acknowledgement "
       "was due: the link is out of step with the monitor, and nothing it reported can be trusted. The next run "
       "starts it afresh.\n"},
  };
  for (const auto& c : writes) {
    SCOPED_TRACE(c.what);
    TestFiles files;
    ScriptedCable cable;
    script_resident(cable, {6, 2});
    cable.command_replies[0xFFFF0011] = c.acknowledgement;
    if (!c.crc.empty()) cable.command_replies[0xFFFF0023] = c.crc;
    const auto result = run_slotio({"SW", files.write("save.bin", pattern_bytes(0x3000)), "0x3000", "0x3000"}, cable);
    EXPECT_EQ(result.status, -1);
    EXPECT_EQ(operation_output(result.output), c.text);
    EXPECT_EQ(cable.out_data.size(), 0x1000u);  // no further chunk
  }
}

}  // namespace

namespace {

// The large flash save erases 64 KB blocks: a write goes to it as one record
// per erase block (the monitor keeps what a record leaves out of its block),
// and the progress still shows one "W" per 8 KB chunk.
TEST(SaveWrite, LargeFlashSaveWriteGoesAsOneRecordPerEraseBlock) {
  const struct {
    const char* start;
    std::uint32_t length;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> records;  // offset, length
  } cases[] = {
      {"0x10000", 0x4000, {{0x10000, 0x4000}}},
      {"0x2C000", 0x16000, {{0x2C000, 0x4000}, {0x30000, 0x10000}, {0x40000, 0x2000}}},
      {"0xEC000", 0x8000, {{0xEC000, 0x4000}, {0xF0000, 0x4000}}},
  };
  TestFiles files;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    ScriptedCable cable;
    script_resident(cable, {7, 2});
    cable.command_replies[0xFFFF0011] = {DONE};
    const auto data = pattern_from(c.length, 0x11);
    char length[16];
    std::snprintf(length, sizeof length, "0x%X", c.length);
    const auto result = run_slotio({"SW", files.write("save.bin", data), c.start, length}, cable);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(operation_output(result.output),
              std::string(length) + " bytes writeing.\n" + std::string(c.length / 0x2000, 'W'));
    std::vector<std::string> records;
    for (const auto& entry : operation_log(cable))
      if (entry.rfind("msg 00 04", 0) == 0) records.push_back(entry);
    std::vector<std::string> expected;
    // Each record's acknowledgement is followed by the link check of its words.
    for (const auto& [offset, bytes] : c.records) {
      expected.push_back(record(0xFFFF0011, offset, bytes));
      expected.push_back(TRANSFER_CRC);
    }
    EXPECT_EQ(records, expected);
    EXPECT_EQ(cable.out_data, data);
  }
}

}  // namespace
