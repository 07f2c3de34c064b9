// The bring-up against a scripted cable: exchange order of the cold and the
// resident path, the resynchronisation, the ready wait, the upload and the
// ROM size and save type lines.
#include "bring_up.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "command_line.h"
#include "identification.h"
#include "monitor_image.h"
#include "resident_monitor.h"
#include "run_end.h"
#include "scripted_cable.h"
#include "test_files.h"
#include "transfer_buffer.h"

using Log = std::vector<std::string>;

namespace {

// Register messages start with 03, then the register's number, with 0x80 added for a write; the
// four value bytes follow low byte first, so 0x434E5953 goes out as 53 59 4E 43. The logs show an
// "in 4" behind writes as well as reads: a write also leaves one word in the pipe, and skipping it
// would put every later reply one word late.
const std::string SYNC_WRITE = "msg 03 82 53 59 4E 43";  // SYNC_WORD 0x434E5953
const std::string SYNC_CLEAR = "msg 03 82 00 00 00 00";
const std::string RESIDENT_CLEAR = "msg 03 81 00 00 00 00";
// A command is four 32-bit words, low byte first: here 0xFFFF000C and three zero arguments. That
// first word is also the key under which the scripted cable finds its reply.
const std::string DETECT_SAVE = "msg 00 04 0C 00 FF FF 00 00 00 00 00 00 00 00 00 00 00 00";
const std::string IDENTIFY = "msg 00 04 01 00 FF FF 00 00 00 00 00 00 00 00 00 00 00 00";
const std::string CART_FLAGS = "msg 00 04 21 00 FF FF 00 00 00 00 00 00 00 00 00 00 00 00";

struct BringUp {
  int status = 0;
  std::string output;
  slotio::RunContext run;
};

// The driver's steps from the command line to the end of the identification.
// The transfer buffer starts dirty, as after an earlier use.
BringUp bring_up(const std::vector<std::string>& arguments, ScriptedCable& cable) {
  // Non-zero filling, so bytes that must go out as zero have to be zeroed by the code under test
  // and cannot be zero by luck.
  std::memset(slotio::transfer_buffer, 0xEE, slotio::TRANSFER_BUFFER_SIZE);
  BringUp result;
  std::ostringstream out;
  // The order matters: the command line decides which path the bring-up takes, and the
  // identification needs a target already brought up. All three fill the same result.run, so after
  // a RunEnd it still holds what had been reached.
  try {
    slotio::read_command_line(arguments, slotio::DriverOptions{}, result.run);
    slotio::target_bring_up(cable, result.run, out);
    slotio::run_identification(cable, result.run, out);
  } catch (const slotio::RunEnd& end) {
    // The message goes behind whatever was already printed, so a test compares progress lines and
    // error as one text. The -1 only marks that a RunEnd was thrown; it is not the exit status of
    // the program.
    out << end.message;
    result.status = -1;
  }
  // Reached on the normal way out and after a RunEnd alike. The pointer in the returned run is
  // closed from here on, so tests must not use it.
  if (result.run.file != nullptr) std::fclose(result.run.file);
  result.output = out.str();
  return result;
}

// Each list is the reply in words and must match what the driver reads: one word (in 4) for the
// save type, three (in 12) for ROM kind, size and block, one for the cartridge flags.
void script_cartridge(ScriptedCable& cable) {
  cable.command_replies[0xFFFF000C] = {3};                      // FLASH512K
  cable.command_replies[0xFFFF0001] = {2, 0x2000000, 0x20000};  // buffered flash, 32 MB, 128 KB blocks
  cable.command_replies[0xFFFF0021] = {0};
}

// The count is 16 bits, low byte first: 7293 words is 0x1C7D and gives "msg 02 7D 1C". It holds
// for at most 65,535 words; a larger upload needs several messages.
std::string message_of_count(std::uint32_t words) {
  const std::uint8_t count[2] = {static_cast<std::uint8_t>(words), static_cast<std::uint8_t>(words >> 8)};
  return "msg 02 " + hex_bytes(count, 2);
}

}  // namespace

// Register 1 does not hold DONE_WORD, so the driver resynchronises, waits for the boot, uploads
// the monitor and asks it for the save type and the ROM. The answers are then written to registers
// 3 to 6, which is where the resident path of a later run reads them. Comparing the whole log also
// catches an extra or a swapped exchange.
TEST(BringUp, ColdPathExchangesInOrderAndUploadsTheRealMonitorImage) {
  const std::vector<std::uint8_t> image = read_file(MONITOR_BIN);
  ASSERT_GT(image.size(), 0u);
  const std::uint32_t words = static_cast<std::uint32_t>((image.size() + 3) / 4);

  ScriptedCable cable;
  // Status 0 keeps the wait going and 3 ends it, hence two status reads in the log, each with its
  // sleep, the successful one included.
  cable.status_values = {0, 3};
  script_cartridge(cable);
  const BringUp result = bring_up({"fe"}, cable);

  ASSERT_EQ(result.status, 0) << result.output;
  // Laid out one exchange a line.
  // clang-format off
  const Log expected = {
      "open",
      "msg 03 01", "in 4",
      SYNC_WRITE, "in 4",
      "msg 03 02", "in 4",
      SYNC_CLEAR, "in 4",
      "msg 03 00", "in 4", "sleep 200",
      "msg 03 00", "in 4", "sleep 200",
      "msg 03 01", "in 4",
      "msg 02 01 00", "sleep 50", "out 4", "sleep 50",
      message_of_count(words), "sleep 100", "out " + std::to_string(4 * words), "sleep 150",
      DETECT_SAVE, "msg 01 01 00", "in 4",
      IDENTIFY, "msg 01 03 00", "in 12",
      "msg 03 83 03 00 00 00", "in 4",
      "msg 03 84 02 00 00 00", "in 4",
      "msg 03 85 00 00 00 02", "in 4",
      "msg 03 86 00 00 02 00", "in 4",
      CART_FLAGS, "msg 01 01 00", "in 4",
  };
  // clang-format on
  EXPECT_EQ(cable.log, expected);

  // The size word, then the image with the rest of its last word zero.
  std::vector<std::uint8_t> sent(4);
  // The size word carries the length in bytes, while the message before the data counts words. The
  // resize then adds the zero to three bytes that fill the last word.
  const std::uint32_t size = static_cast<std::uint32_t>(image.size());
  for (int i = 0; i < 4; ++i) sent[i] = static_cast<std::uint8_t>(size >> (8 * i));
  sent.insert(sent.end(), image.begin(), image.end());
  sent.resize(4 + 4 * words, 0);
  EXPECT_EQ(cable.out_data, sent);

  // The save type is asked for first, but the ROM line is printed first.
  EXPECT_EQ(result.output, "FLASH ROM SIZE=0x2000000\nFLASH512K SIZE=0x10000\n");
  EXPECT_EQ(result.run.block_size, 0x20000u);
  EXPECT_EQ(result.run.save_chunk, 4096);
  EXPECT_EQ(cable.registers[1], 0u) << "DONE_WORD is written back only once the operation has ended in step";
  EXPECT_TRUE(result.run.monitor_in_step);
}

// The type, kind and sizes come from registers 3 to 6, so neither DETECT_SAVE nor IDENTIFY appears
// in the log. The cartridge flags are not among the cached values and are asked for again.
TEST(BringUp, ResidentPathUploadsNothingAndSendsOnlyTheCartridgeFlagsCommand) {
  ScriptedCable cable;
  script_resident_monitor(cable, {.save_type = 1, .rom_kind = 1, .rom_size = 0x800000});
  const BringUp result = bring_up({"fe"}, cable);

  ASSERT_EQ(result.status, 0) << result.output;
  // Before anything else, the resident monitor's code and constants are read
  // with CMD_READ_MEM from 0x03000000 and compared with the carried ones.
  const std::uint32_t code = static_cast<std::uint32_t>(slotio::monitor_code_size), words = (code + 3) / 4;
  // The command takes the length in bytes as a 32-bit word, the pipe read that follows takes it in
  // words as 16 bits. A code size of 5 would ask for 5 bytes and read 2 words, 8 bytes.
  const std::uint8_t length[4] = {static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(code >> 8),
                                  static_cast<std::uint8_t>(code >> 16), static_cast<std::uint8_t>(code >> 24)};
  const std::uint8_t count[2] = {static_cast<std::uint8_t>(words), static_cast<std::uint8_t>(words >> 8)};
  const std::string read_code = "msg 00 04 06 00 FF FF 00 00 00 03 " + hex_bytes(length, 4) + " 00 00 00 00";
  EXPECT_EQ(cable.log, (Log{"open",
                            "msg 03 01",
                            "in 4",
                            "msg 03 01",
                            "in 4",
                            RESIDENT_CLEAR,
                            "in 4",
                            "msg 03 03",
                            "in 4",
                            "msg 03 04",
                            "in 4",
                            "msg 03 05",
                            "in 4",
                            "msg 03 06",
                            "in 4",
                            read_code,
                            "msg 01 " + hex_bytes(count, 2),
                            "in " + std::to_string(4 * words),
                            CART_FLAGS,
                            "msg 01 01 00",
                            "in 4"}));
  EXPECT_EQ(cable.registers[1], 0u) << "cleared before the monitor is talked to";
  // Not even the size word of an upload went out.
  EXPECT_TRUE(cable.out_data.empty());
  EXPECT_EQ(result.output, "MASK ROM SIZE=0x800000\nSRAM256K SIZE=0x8000\n");
}

// A resident monitor is replaced by the program like anything else that runs:
// resynchronise, wait for the boot, upload, and nothing sent to a monitor.
TEST(BringUp, ProgramLoadUploadsEvenWhenTheMonitorIsResident) {
  TestFiles files;
  const std::string program = files.write("prog.bin", pattern_bytes(100));
  ScriptedCable cable;
  // With "fe" this value would open the resident path. For a program the log goes from "open"
  // straight to SYNC_WRITE: register 1 is not even read. The 100 bytes make 25 words, the 0x19 in
  // the upload message.
  cable.registers[1] = DONE;
  cable.status_values = {3};
  const BringUp result = bring_up({program}, cable);

  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(cable.log, (Log{"open", SYNC_WRITE, "in 4", "msg 03 02", "in 4", SYNC_CLEAR, "in 4", "msg 03 00", "in 4",
                            "sleep 200", "msg 02 01 00", "sleep 50", "out 4", "sleep 50", "msg 02 19 00", "sleep 100",
                            "out 100", "sleep 150"}));
  EXPECT_EQ(result.output, "");
}

// The open fails first, so the log must end there: a message sent to a cable that is not present
// would show up as a second entry.
TEST(BringUp, NoCableIsReportedBeforeAnyMessage) {
  ScriptedCable cable;
  cable.present = false;
  const BringUp result = bring_up({"fe"}, cable);
  EXPECT_EQ(result.status, -1);
  EXPECT_EQ(result.output, "Error can't found Tethra USB !!.\n");
  EXPECT_EQ(cable.log, (Log{"open"}));
}

// Three words left in pipe 1 by an earlier run: the sync register's reply
// comes behind them, and once it is found the pipe must be exactly in step,
// or every later reply (the identification the cable caches) would be wrong.
TEST(BringUp, ResynchronisationDropsStaleWordsUntilInStep) {
  // Register 1's read takes the first stale word and SYNC_WRITE's takes the second. When register
  // 2 is asked for, the third stale word and the replies to those two messages are still queued
  // before the sync word: four "in 4" in a row, the last of which finds it.
  ScriptedCable cable;
  cable.push_words({0xEEEEEEEE, 0xDDDDDDDD, 0xCCCCCCCC});
  cable.status_values = {3};
  script_cartridge(cable);
  const BringUp result = bring_up({"fe"}, cable);

  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(cable.log_between(SYNC_WRITE, "msg 03 00"),
            (Log{SYNC_WRITE, "in 4", "msg 03 02", "in 4", "in 4", "in 4", "in 4", SYNC_CLEAR, "in 4"}));
  // Right values here mean no reply was shifted: a pipe one word behind would have stored a
  // neighbour's answer, in the run and in the cable's registers. The empty pipe at the end shows
  // that nothing was left over for the next run either.
  EXPECT_EQ(result.run.save_type, 3u);
  EXPECT_EQ(result.run.rom_kind, 2u);
  EXPECT_EQ(result.run.rom_size, 0x2000000u);
  EXPECT_EQ(result.run.block_size, 0x20000u);
  EXPECT_EQ(cable.registers[3], 3u);
  EXPECT_EQ(cable.registers[6], 0x20000u);
  EXPECT_TRUE(cable.pipe_in.empty());
}

TEST(BringUp, ResynchronisationGivesUpWhenTheSyncWordNeverComes) {
  // More than the 0x10000 words the driver is willing to drop, so the limit is reached while stale
  // words still remain and the sync word behind them is never seen.
  ScriptedCable cable;
  for (int i = 0; i < 70000; ++i) cable.push_word(0xEEEEEEEE);
  const BringUp result = bring_up({"fe"}, cable);
  EXPECT_EQ(result.status, -1);
  EXPECT_EQ(result.output, "Error: the cable does not resynchronise (0x10000 words dropped without the sync word).\n");
  // The run ends on a pipe read: no boot wait and no upload follow a failed resynchronisation.
  EXPECT_EQ(cable.log.back(), "in 4");
}

TEST(BringUp, OnlyStatus3EndsTheReadyWaitAndALongWaitIsAnnouncedOnce) {
  ScriptedCable cable;
  // 7 contains both bits of 3, so a wait that tested bits instead of comparing the whole value
  // would end too early.
  for (int i = 0; i < 40; ++i) cable.status_values.push_back(7);
  cable.status_values.push_back(3);
  script_cartridge(cable);
  const BringUp result = bring_up({"fe"}, cable);

  ASSERT_EQ(result.status, 0) << result.output;
  int status_reads = 0;
  // A status read is three log entries: the message, its "in 4" and the sleep. The bound is
  // asserted before indexing, so a log that breaks off fails the test instead of being read past
  // its end.
  for (std::size_t i = 0; i < cable.log.size(); ++i) {
    if (cable.log[i] != "msg 03 00") continue;
    ++status_reads;
    ASSERT_LT(i + 2, cable.log.size());
    EXPECT_EQ(cable.log[i + 2], "sleep 200") << "after status read " << status_reads;
  }
  EXPECT_EQ(status_reads, 41);
  EXPECT_EQ(result.output,
            "Waiting for the target to be ready to boot (cable status 0x7, ready is 0x3); Ctrl+C gives up.\n"
            "FLASH ROM SIZE=0x2000000\nFLASH512K SIZE=0x10000\n");
}

// A program replaces the monitor: announced with its own size, sent as
// whole words (zero-filled), and nothing follows it.
TEST(BringUp, ProgramUploadSizesWordsAndSplitting) {
  struct Case {
    std::size_t file_size;
    const char* size_word;
    Log upload;
    std::size_t words;
  };
  // 29,169 is 0x71F1 and rounds up to 7293 words, 29,172 bytes, three of them filling. 262,144
  // bytes are 65,536 words, one more than a 16-bit count holds, so 65,535 words (262,140 bytes) go
  // first and one word follows. The size word is sent once for the whole program, and the closing
  // sleep comes only after the last piece.
  const Case cases[] = {
      {29169,
       "F1 71 00 00",
       {"msg 02 01 00", "sleep 50", "out 4", "sleep 50", "msg 02 7D 1C", "sleep 100", "out 29172", "sleep 150"},
       7293},
      // 65,536 words: more than one message can count.
      {262144,
       "00 00 04 00",
       {"msg 02 01 00", "sleep 50", "out 4", "sleep 50", "msg 02 FF FF", "sleep 100", "out 262140", "msg 02 01 00",
        "sleep 100", "out 4", "sleep 150"},
       65536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_size);
    TestFiles files;
    const std::vector<std::uint8_t> program = pattern_bytes(c.file_size);
    ScriptedCable cable;
    cable.status_values = {3};
    const BringUp result = bring_up({files.write("prog.bin", program)}, cable);

    ASSERT_EQ(result.status, 0) << result.output;
    // The empty end mark takes the log to its end, so an identification command sent after the
    // upload would fail the comparison.
    EXPECT_EQ(cable.log_between("msg 02 01 00", ""), c.upload);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(cable.registers[1], 0u) << "program load marked the monitor resident";
    ASSERT_EQ(cable.out_data.size(), 4 + 4 * c.words);
    EXPECT_EQ(hex_bytes(cable.out_data.data(), 4), c.size_word);
    EXPECT_TRUE(std::equal(program.begin(), program.end(), cable.out_data.begin() + 4));
    // Checks three filling bytes in the first case and none in the second, whose size is already a
    // whole number of words.
    for (std::size_t i = 4 + c.file_size; i < cable.out_data.size(); ++i) EXPECT_EQ(cable.out_data[i], 0) << i;
  }
}

TEST(BringUp, RomSizeAndSaveTypeLines) {
  struct Case {
    std::uint32_t rom_kind, rom_size, save_type, cart_flags;
    const char* output;
    std::int32_t save_size, save_chunk;
  };
  // Save type 2 depends on the cartridge flags: 2 gives SRAM8M, while 0 and 1 give SRAM2M. ROM
  // kind 0 prints no ROM line even when a size comes with it, and save type 0 prints no save line.
  // An unknown save type 9 from a fresh identification does not end the run; it prints an empty
  // name and size 0. The chunk is 4096 except for types 4, 5 and 7; for the two EEPROM types it
  // equals the whole save.
  const Case cases[] = {
      {0, 0x1000000, 0, 0, "", 0, 4096},
      {1, 0x800000, 1, 0, "MASK ROM SIZE=0x800000\nSRAM256K SIZE=0x8000\n", 0x8000, 4096},
      {2, 0x2000000, 2, 2, "FLASH ROM SIZE=0x2000000\nSRAM8M SIZE=0x100000\n", 0x100000, 4096},
      {9, 0x4000000, 2, 0, "FLASH ROM SIZE=0x4000000\nSRAM2M SIZE=0x40000\n", 0x40000, 4096},
      {0, 0, 2, 1, "SRAM2M SIZE=0x40000\n", 0x40000, 4096},
      {0, 0, 3, 0, "FLASH512K SIZE=0x10000\n", 0x10000, 4096},
      {0, 0, 4, 0, "EEP4K SIZE=0x200\n", 0x200, 512},
      {0, 0, 5, 0, "EEP64K SIZE=0x2000\n", 0x2000, 8192},
      {0, 0, 6, 0, "FLASH1M SIZE=0x20000\n", 0x20000, 4096},
      {0, 0, 7, 0, "FLASH8M SIZE=0xFE000\n", 0xFE000, 8192},
      {0, 0, 9, 0, " SIZE=0x0\n", 0, 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rom_kind " << c.rom_kind << " save_type " << c.save_type << " flags "
                                    << c.cart_flags);
    ScriptedCable cable;
    cable.status_values = {3};
    cable.command_replies[0xFFFF000C] = {c.save_type};
    cable.command_replies[0xFFFF0001] = {c.rom_kind, c.rom_size, 0};
    cable.command_replies[0xFFFF0021] = {c.cart_flags};
    const BringUp result = bring_up({"fe"}, cable);
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.run.save_size, c.save_size);
    EXPECT_EQ(result.run.save_chunk, c.save_chunk);
    EXPECT_EQ(result.run.cart_flags, c.cart_flags);
  }
}

// What a run that ended early can leave behind: the resident path then finds
// the cable or the monitor out of step, reopens the cable, restarts the target
// and identifies the cartridge as on the cold path.
TEST(BringUp, AResidentPathOutOfStepStartsTheMonitorAfresh) {
  // Each case spoils one thing in an otherwise good resident state. Rows with register 3 and value
  // 3 rewrite what is already there, so that only their stale word, missing answer or changed code
  // counts.
  struct Case {
    const char* what;
    std::vector<std::uint32_t> stale_words;
    std::uint8_t register_index;
    std::uint32_t register_value;
    int unanswered_cart_flags;
    int unanswered_read_mem = 0;
    bool other_build = false;
  };
  const Case cases[] = {
      {"a reply left in pipe 1 that reads as DONE_WORD", {DONE}, 3, 3, 0},
      {"a save type outside the table", {}, 3, 9, 0},
      {"a ROM kind no identification gives", {}, 4, 10, 0},
      {"a ROM size that is no whole number of megabytes", {}, 5, 0x2000100, 0},
      {"an erase block no flash has", {}, 6, 0x30000, 0},
      {"a monitor that does not answer CMD_CART_FLAGS", {}, 3, 3, 1},
      {"a monitor that does not answer CMD_READ_MEM", {}, 3, 3, 0, 1},
      {"a monitor of another build (one byte of its code differs)", {}, 3, 3, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedCable cable;
    script_cartridge(cable);
    cable.status_values = {3};
    cable.registers[1] = DONE;
    cable.registers[3] = 3;
    cable.registers[4] = 2;
    cable.registers[5] = 0x2000000;
    cable.registers[6] = 0x20000;
    // Must come after the good values above, which would otherwise overwrite the bad one.
    cable.registers[c.register_index] = c.register_value;
    cable.push_words(c.stale_words);
    // The number of times the command goes unanswered. With 1, the resident monitor stays silent
    // and the freshly uploaded one answers, so the run can still succeed.
    cable.unanswered[0xFFFF0021] = c.unanswered_cart_flags;
    cable.unanswered[0xFFFF0006] = c.unanswered_read_mem;
    // One bit of the last byte, so a comparison that stopped short of the end of the code would
    // miss it.
    if (c.other_build) cable.resident_code.back() ^= 0x01;
    const BringUp result = bring_up({"fe"}, cable);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, "FLASH ROM SIZE=0x2000000\nFLASH512K SIZE=0x10000\n");
    if (c.other_build || c.unanswered_read_mem != 0) {
      const Log before = cable.log_between("", "reopen");
      EXPECT_EQ(std::find(before.begin(), before.end(), CART_FLAGS), before.end())
          << "nothing is sent to a monitor that is not this build's";
    }
    // The slice starts with "reopen" itself, so entry 1 is the first exchange after it: the
    // resynchronisation comes at once, without another look at register 1.
    const Log after = cable.log_between("reopen", "");
    ASSERT_GE(after.size(), 2u) << "the cable is reopened";
    EXPECT_EQ(after[1], SYNC_WRITE);
    // "out 4" is the monitor's size word. Searching for IDENTIFY from there on shows that the
    // identification was put to the new monitor and not to the old one.
    const auto from_upload = std::find(after.begin(), after.end(), "out 4");
    EXPECT_NE(from_upload, after.end()) << "the monitor is uploaded";
    EXPECT_NE(std::find(from_upload, after.end(), IDENTIFY), after.end());
    // The flags command, its pipe read request and the "in 4" are the last three entries, so
    // nothing follows them.
    EXPECT_EQ(after[after.size() - 3], CART_FLAGS);
    // Tells most in the case that put 9 there: the bad cached type has been replaced.
    EXPECT_EQ(cable.registers[3], 3u) << "the fresh identification is cached";
  }
}
