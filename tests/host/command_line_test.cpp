// The command line: operation words, files, the number syntax, and what a run
// prints and returns for the argument errors.
#include "command_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "resident_monitor.h"
#include "run_end.h"
#include "scripted_cable.h"
#include "test_files.h"

using slotio::Operation;
using slotio::RunContext;

namespace {

// Outputs are compared whole, so spelling, dashes and line ends here have to match what the
// program prints.
const std::string USAGE =
    "FLASH READ ------- slotio fr file_name [start_offset len(?? ??k ??m)]\n"
    "FLASH WRITE ------ slotio fw file_name [start_offset len(?? ??k ??m)]\n"
    "FLASH APEND ------ slotio fa file_name\n"
    "FLASH ALL ERASE -- slotio fe\n"
    "SAVE READ -------- slotio sr file_name [start_offset len(?? ??k ??m)]\n"
    "SAVE WRITE ------- slotio sw file_name [start_offset len(?? ??k ??m)]\n"
    "PGM LOAD & GO ---- slotio pgm_file [d]\n";
// Seen when the scripted cable is absent. Getting this line also proves that the command line and
// its file were accepted, since their errors end the run earlier.
const std::string NOT_FOUND = "Error can't found Tethra USB !!.\n";

// read_command_line alone; the file it opened is closed again.
RunContext read_line(const std::vector<std::string>& arguments, bool windows = false) {
  // A refusal becomes a test failure instead of an exception, and the caller still gets the
  // context as far as it was filled, so its own checks run too.
  RunContext run;
  try {
    slotio::read_command_line(arguments, slotio::DriverOptions{.upper_case_program_name = windows}, run);
  } catch (const slotio::RunEnd& end) {
    ADD_FAILURE() << "refused: " << end.message;
  }
  // The file is null for operations that open none for reading, and fclose must not be given null.
  // Clearing the pointer keeps the returned copy from carrying a closed file.
  if (run.file != nullptr) std::fclose(run.file);
  run.file = nullptr;
  return run;
}

}  // namespace

TEST(CommandLine, NumberForms) {
  struct Case {
    const char* start;
    const char* length;
    std::int32_t expected_start, expected_length;
  };
  // A suffix multiplies after the base is read: 0x20k is 32 * 1024 = 32768. Leading blanks and a
  // plus sign are accepted. Values up to 32 bits are kept by bit pattern in a signed field, so
  // 4294967295 reads as -1, and 4095m, which is 0xFFF00000, comes out negative.
  const Case cases[] = {
      {"0", "64k", 0, 65536},
      {"0", "0x20k", 0, 32768},
      {"0", "1M", 0, 1048576},
      {"0", "2m", 0, 0x200000},
      {"0x20000", "0x400", 0x20000, 0x400},
      {"0x1F", "0xff", 0x1F, 0xFF},
      {" +12", "  7K", 12, 7168},
      {"-2", "-1", -2, -1},  // -1 is "not given"; -2 is refused by the operation
      {"-1", "64k", -1, 65536},
      {"0xFFFFFFFF", "4294967295", -1, -1},
      {"4294967295", "4095m", -1, static_cast<std::int32_t>(0xFFF00000)},
      {"0", "4194303k", 0, static_cast<std::int32_t>(0xFFFFFC00)},
  };
  TestFiles files;
  const std::string file = files.write("image.bin", pattern_bytes(1234));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " " + c.length);
    // FW needs an input that exists. Its 1234 bytes don't limit the numbers at this stage: a
    // length of 64k is stored as given.
    const RunContext run = read_line({"fw", file, c.start, c.length});
    EXPECT_EQ(run.start, c.expected_start);
    EXPECT_EQ(run.length, c.expected_length);
    EXPECT_EQ(run.file_size, 1234);
  }
}

// A lone 0 or -1 asks for what no start gives, and FA never uses its start.
TEST(CommandLine, StartWithoutLengthThatMeansTheDefaultIsAccepted) {
  TestFiles files;
  const std::string in = files.write("in.bin", pattern_bytes(10));
  // 0xFFFFFFFF counts as -1 here because it has the same 32 bits. The last line shows that an
  // argument after the length is ignored.
  const std::vector<std::string> lines[] = {{"fr", files.path("d.bin"), "0"},
                                            {"fr", files.path("d.bin"), "-1"},
                                            {"sr", files.path("s.bin"), "0xFFFFFFFF"},
                                            {"fw", in, "0"},
                                            {"fa", in, "0x8000"},
                                            {"fw", in, "0", "64k", "extra"}};
  for (const auto& line : lines) {
    SCOPED_TRACE(line[0] + " " + line[2]);
    const RunContext run = read_line(line);
    // The start is kept only when a length follows it. With three arguments it stays -1, "not
    // given", even for the lone 0 and for FA's 0x8000; with 0 and 64k it is 0.
    EXPECT_EQ(run.start, line.size() >= 4 ? 0 : -1);
  }
}

// Each of these once put data at offset 0 or moved the wrong amount. Every
// one is refused with one line, before the cable is touched.
TEST(CommandLine, NumbersThatAreNotWhollyNumbersAndLoneStartsAreRefused) {
  TestFiles files;
  const std::string in = files.write("in.bin", pattern_bytes(10));
  const std::string out = files.path("out.bin");
  struct Case {
    std::vector<std::string> tail;  // after the word and the file
    // The operation word as typed. The refusal names it in lower case, which the "FR" row checks.
    const char* word;
    std::string line;
  };
  // These helpers quote the argument exactly as typed, so blanks and empty strings must come
  // through unchanged in the message.
  const auto not_start = [](const std::string& text) {
    return "Error: the start offset \"" + text + "\" is not a number (decimal digits, or hex digits after 0x).\n";
  };
  const auto not_length = [](const std::string& text) {
    return "Error: the length \"" + text +
           "\" is not a number (decimal digits, or hex digits after 0x, then K or M if wanted).\n";
  };
  const auto too_large = [](const std::string& what, const std::string& text) {
    return "Error: the " + what + " \"" + text + "\" does not fit in 32 bits.\n";
  };
  // The start takes no K or M, the hex prefix must be a small 0x, and a trailing blank is refused
  // although leading ones are accepted. The size rows sit at the 32-bit edge: 4096m and 4194304k
  // are both exactly 2^32 and would wrap to 0, while 4097m would wrap to a believable 1 MB.
  const Case cases[] = {
      {{"0x20000"}, "fw", "Error: a start offset needs a length: slotio fw FILE START LENGTH\n"},
      {{"0x2000"}, "sw", "Error: a start offset needs a length: slotio sw FILE START LENGTH\n"},
      {{"0x100000"}, "fr", "Error: a start offset needs a length: slotio fr FILE START LENGTH\n"},
      {{"1"}, "sr", "Error: a start offset needs a length: slotio sr FILE START LENGTH\n"},
      {{"-2"}, "FR", "Error: a start offset needs a length: slotio fr FILE START LENGTH\n"},
      {{"abc"}, "fw", not_start("abc")},
      {{"0X20000", "64k"}, "fw", not_start("0X20000")},
      {{"128K", "64k"}, "fw", not_start("128K")},
      {{"0x2_0000", "64k"}, "sw", not_start("0x2_0000")},
      {{"abc", "64k"}, "fr", not_start("abc")},
      {{"", "64k"}, "fr", not_start("")},
      {{"0x", "64k"}, "fr", not_start("0x")},
      {{"12 ", "64k"}, "fr", not_start("12 ")},
      {{"0", "k"}, "fw", not_length("k")},
      {{"0", "1g"}, "fw", not_length("1g")},
      {{"0", "1.5m"}, "fw", not_length("1.5m")},
      {{"0", "10e3"}, "fw", not_length("10e3")},
      {{"0", "64kk"}, "fw", not_length("64kk")},
      {{"0", ""}, "sr", not_length("")},
      {{"0", "4096m"}, "fw", too_large("length", "4096m")},
      {{"0", "4097m"}, "fw", too_large("length", "4097m")},
      {{"0", "4194304k"}, "fw", too_large("length", "4194304k")},
      {{"99999999999", "64k"}, "fw", too_large("start offset", "99999999999")},
      {{"0", "4294967296"}, "sr", too_large("length", "4294967296")},
      {{"0x100000000", "1"}, "fr", too_large("start offset", "0x100000000")},
      {{"x", "64k"}, "fa", not_start("x")},  // FA's start is not used, but is read
  };
  for (const Case& c : cases) {
    // Operations that read a file get one that exists, so the number is what ends the run and not
    // a failed open. The upper-case "FR" matches none of these words and gets the output path, as
    // it should.
    const bool reads = std::string(c.word) == "fw" || std::string(c.word) == "sw" || std::string(c.word) == "fa";
    std::vector<std::string> arguments{c.word, reads ? in : out};
    arguments.insert(arguments.end(), c.tail.begin(), c.tail.end());
    // Every row has at least one tail entry, so index 2 is present; index 3 is read only when
    // there is a second.
    SCOPED_TRACE(arguments[2] + (c.tail.size() > 1 ? " " + arguments[3] : ""));
    ScriptedCable cable;
    const RunResult result = run_slotio(arguments, cable);
    EXPECT_EQ(result.status, -1);
    EXPECT_EQ(result.output, BANNER + c.line);
    EXPECT_TRUE(cable.log.empty()) << "the cable was touched";
    // This matters for the FR and SR rows, which name this path: a refused number must not leave
    // even an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(out)) << "an output file was left";
  }
}

TEST(CommandLine, OperationWordsAreCaseInsensitiveAndOpenTheirFile) {
  struct Case {
    const char* word;
    Operation operation;
  };
  const Case cases[] = {{"fr", Operation::FR}, {"Fw", Operation::FW}, {"fE", Operation::FE},
                        {"FA", Operation::FA}, {"sr", Operation::SR}, {"sW", Operation::SW}};
  TestFiles files;
  const std::string existing = files.write("in.bin", pattern_bytes(10));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    // FE falls on the other side too: it is given a path that doesn't exist and must still be
    // accepted.
    const bool reads_file =
        c.operation == Operation::FW || c.operation == Operation::FA || c.operation == Operation::SW;
    // Each word gets its own path, so a file left by one case can't upset the existence check of
    // another.
    const std::string created = files.path(std::string(c.word) + ".out");
    const RunContext run = read_line({c.word, reads_file ? existing : created});
    EXPECT_EQ(run.operation, c.operation);
    // FR and SR write beside the named file, which appears only when the operation commits.
    if (c.operation == Operation::FR || c.operation == Operation::SR) {
      EXPECT_TRUE(run.output.is_open());
      EXPECT_FALSE(std::filesystem::exists(created));
    }
  }
  // An existing output file keeps its contents until the operation writes:
  // a run that ends at the bring-up loses nothing.
  for (const char* word : {"fr", "sr"}) {
    SCOPED_TRACE(word);
    const std::string old = files.write(std::string(word) + "-old.bin", pattern_bytes(50));
    ScriptedCable cable;
    // With the cable absent the run ends after the output has been prepared but before any data
    // arrives, which is the moment when truncating the named file would lose its 50 bytes.
    cable.present = false;
    const RunResult r = run_slotio({word, old}, cable);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.output, BANNER + NOT_FOUND);
    EXPECT_EQ(read_file(old), pattern_bytes(50));
  }
}

TEST(CommandLine, StayOptionOfProgramLoad) {
  struct Case {
    std::vector<std::string> options;
    bool stay;
  };
  // Only a single d in either case sets the flag. Other text in that place is accepted without an
  // error and leaves it off.
  const Case cases[] = {{{"d"}, true}, {{"D"}, true}, {{"dd"}, false}, {{"x"}, false}, {{}, false}};
  TestFiles files;
  const std::string program = files.write("prog.bin", pattern_bytes(300));
  for (const Case& c : cases) {
    std::vector<std::string> arguments{program};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const RunContext run = read_line(arguments);
    EXPECT_EQ(run.operation, Operation::PROGRAM_LOAD);
    EXPECT_EQ(run.stay, c.stay) << (c.options.empty() ? "(none)" : c.options[0]);
    EXPECT_EQ(run.image_size, 300);
  }
}

// What a whole run prints and returns when the command line or its file is
// wrong. None of these touches the cable.
TEST(CommandLine, ArgumentAndFileErrors) {
  TestFiles files;
  const std::string missing_dir_file = files.path("no/such/dir/out.bin");
  const std::string missing_file = files.path("none.bin");
  const std::string directory = files.path("folder");
  std::filesystem::create_directory(directory);
  // Sparse, so it costs no disk: 3 GB do not fit the signed 32-bit sizes.
  const std::string huge = files.write("huge.bin", {});
  // 3000000000 is above 2147483647, the largest signed 32-bit value. Resizing sets the length
  // without writing the data.
  std::filesystem::resize_file(huge, 3000000000u);
  // One byte more than the target's 256 KB RAM: cut, it would run broken.
  const std::string long_program = files.write("long.bin", pattern_bytes(262145));
  const std::string empty_program = files.write("empty.bin", {});
  // A fifo nobody writes: opened for reading, it would never answer.
  const std::string fifo = files.path("fifo");
  // The later cases depend on the fifo being there, so the test stops at once if it can't be made.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> arguments;
    bool windows;
    std::string output;
  };
  // The usage text follows a missing file name, a wrong argument count and a program file that
  // can't be opened. It does not follow an open error of a named operation, nor a size error.
  // Three arguments without an operation word give the usage alone, with no complaint about
  // prog.bin.
  const Case cases[] = {
      {{}, false, BANNER + USAGE},
      {{"prog.bin", "a", "b"}, false, BANNER + USAGE},
      {{"nothere.bin"}, false, BANNER + "Can't open nothere.bin file.\n" + USAGE},
      {{"nothere.bin", "d"}, true, BANNER + "Can't open NOTHERE.BIN file.\n" + USAGE},
      {{"fr", missing_dir_file}, false, BANNER + "Can't open " + missing_dir_file + " file.\n"},
      {{"sw", missing_file, "0", "4k"}, false, BANNER + "Can't open " + missing_file + " file.\n"},
      {{"fw", directory}, false, BANNER + "Can't open " + directory + " file.\n"},
      {{directory}, false, BANNER + "Can't open " + directory + " file.\n" + USAGE},
      {{"sw", huge}, false, BANNER + "Error: " + huge + " is too large (2 GB at most).\n"},
      {{long_program, "d"},
       false,
       BANNER + "Error: " + long_program + " is larger than the 262144 bytes (0x40000) of the target's RAM.\n"},
      {{empty_program}, false, BANNER + "Error: " + empty_program + " is empty: there is no program to load.\n"},
      {{"fw", fifo}, false, BANNER + "Can't open " + fifo + " file.\n"},
      {{fifo}, false, BANNER + "Can't open " + fifo + " file.\n" + USAGE},
      {{"fr"}, false, BANNER + "Error: FR needs a file name.\n" + USAGE},
      {{"FW"}, false, BANNER + "Error: FW needs a file name.\n" + USAGE},
      {{"fa"}, false, BANNER + "Error: FA needs a file name.\n" + USAGE},
      {{"sr"}, false, BANNER + "Error: SR needs a file name.\n" + USAGE},
      {{"sw"}, false, BANNER + "Error: SW needs a file name.\n" + USAGE},
  };
  for (const Case& c : cases) {
    // The first row has no arguments, so element 0 can't be read without this check.
    SCOPED_TRACE(c.arguments.empty() ? "(no arguments)" : c.arguments[0]);
    ScriptedCable cable;
    const RunResult result = run_slotio(c.arguments, cable, c.windows);
    EXPECT_EQ(result.status, -1);
    EXPECT_EQ(result.output, c.output);
    EXPECT_TRUE(cable.log.empty()) << "the cable was touched";
  }
}

// On a case-sensitive file system the program is opened as typed; the
// Windows build opens the upper-cased name.
TEST(CommandLine, ProgramFileNameAsTypedOrUpperCased) {
  TestFiles files;
  const std::string program = files.write("Prog.bin", pattern_bytes(8));
  ScriptedCable cable;
  cable.present = false;
  // Reaching the cable error shows that Prog.bin was found under the name as typed.
  EXPECT_EQ(run_slotio({program}, cable).output, BANNER + NOT_FOUND);

  std::string upper = program;
  // The whole path is raised, directories included, because the message shows it that way. The
  // cast to unsigned char is needed since toupper is undefined for negative char values.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  ScriptedCable windows_cable;
  // The cable is present in this run, so the open error can only come from the changed name.
  const RunResult result = run_slotio({program}, windows_cable, true);
  EXPECT_EQ(result.output, BANNER + "Can't open " + upper + " file.\n" + USAGE);
  EXPECT_EQ(result.status, -1);
}

TEST(CommandLine, EraseTakesNoFileAndIgnoresArguments) {
  ScriptedCable cable;
  cable.present = false;
  // Extra words are neither opened nor read as numbers: "whatever" names no file, yet the run gets
  // as far as the cable.
  const RunResult result = run_slotio({"fe", "whatever", "1", "2"}, cable);
  EXPECT_EQ(result.status, -1);
  EXPECT_EQ(result.output, BANNER + NOT_FOUND);
  // One attempt to open the cable is all that happens; when it isn't found, no message may follow.
  EXPECT_EQ(cable.log, (std::vector<std::string>{"open"}));
}
