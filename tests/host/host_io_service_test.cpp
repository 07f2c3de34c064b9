// The host I/O service against a scripted cable: the status loop, every
// request with its exchange on the wire, and what a program may not reach.
#include "host_io_service.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host_files.h"
#include "platform/open_beneath_posix.h"
#include "resident_monitor.h"
#include "run_end.h"
#include "scripted_cable.h"
#include "test_files.h"

using Log = std::vector<std::string>;
using Words = std::vector<std::uint32_t>;

namespace {

constexpr std::uint32_t PRINT = 0xF0F0F000, OPEN = 0xF0F0F001, CLOSE = 0xF0F0F002, READ = 0xF0F0F003,
                        WRITE = 0xF0F0F004, SEEK = 0xF0F0F005, NOP = 0x5555AAAA;
constexpr std::uint32_t FAILED = 0xFFFFFFFF;
// The mark the service puts into REG_RESIDENT once the program runs (0x4E555250).
const std::string PROGRAM_MARK = "msg 03 81 50 52 55 4E";
const std::string RESIDENT_CLEAR = "msg 03 81 00 00 00 00";
// The value written into REG_RESIDENT to see whether the replies are in step (0x50455453).
const std::string STEP_MARK = "msg 03 81 53 54 45 50";

// Text as the target packs it: 4 bytes a word, little-endian, zero-filled.
Words text_words(const std::string& text, std::size_t words) {
  Words packed(words, 0);
  std::memcpy(packed.data(), text.data(), std::min(text.size(), words * 4));
  return packed;
}

Words concat(std::initializer_list<Words> parts) {
  Words all;
  for (const Words& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Words open_request(const std::string& path, std::uint32_t flags) {
  const std::size_t words = path.size() / 4 + 1;
  return concat({{OPEN, static_cast<std::uint32_t>(words)}, text_words(path, words), {flags}});
}

struct Served {
  std::string output;
  bool ended = false;  // by a RunEnd: the service did not return
};

// Serves `passes` requests (the status shows alive and no hold before each),
// then the program is gone.
// The test files live in a temporary directory, named by absolute paths: the
// service gets the whole file system unless a test says otherwise.
Served serve(ScriptedCable& cable, const Words& sent, int passes,
             slotio::FileReach reach = slotio::FileReach::ANYWHERE) {
  for (int i = 0; i < passes; ++i) cable.status_values.push_back(1);
  cable.registers[0] = 0;
  cable.target_sends(sent);
  std::ostringstream out;
  Served served;
  try {
    slotio::serve_host_io(cable, false, out, reach);
  } catch (const slotio::RunEnd&) {
    served.ended = true;
  }
  served.output = out.str();
  // Every word the service wanted was there, and it returned by the status.
  EXPECT_FALSE(served.ended) << "the service read more than the target sent";
  return served;
}

// Serves without stay until the service ends: the message the run ended
// with, or "returned".
std::string end_of_service(ScriptedCable& cable, std::ostream& out) {
  try {
    slotio::serve_host_io(cable, false, out, slotio::FileReach::ANYWHERE);
  } catch (const slotio::RunEnd& end) {
    return end.message;
  }
  return "returned";
}

// What the service sent back, as words.
Words answers(const ScriptedCable& cable) {
  Words words(cable.out_data.size() / 4);
  if (!words.empty()) std::memcpy(words.data(), cable.out_data.data(), words.size() * 4);
  return words;
}

std::string file_text(const std::string& path) {
  const std::vector<std::uint8_t> bytes = read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST(HostIoStatusLoop, PassesByStatus) {
  struct Case {
    const char* what;
    Words statuses;
    bool stay;
    Log log;
  };
  const Case cases[] = {
      // A first status that shows no program: the link is looked at (a value
      // written into REG_RESIDENT reads back) before the run ends as a success.
      {"not alive at once",
       {0},
       false,
       {"msg 03 00", "in 4", "msg 03 01", "in 4", STEP_MARK, "in 4", "msg 03 01", "in 4", RESIDENT_CLEAR, "in 4"}},
      {"alive and hold: wait, no request",
       {5, 0},
       false,
       {"msg 03 00", "in 4", PROGRAM_MARK, "in 4", "sleep 100", "msg 03 00", "in 4", "msg 03 01", "in 4",
        RESIDENT_CLEAR, "in 4"}},
      {"hold alone, not alive",
       {4},
       false,
       {"msg 03 00", "in 4", "msg 03 01", "in 4", STEP_MARK, "in 4", "msg 03 01", "in 4", RESIDENT_CLEAR, "in 4"}},
      // With stay the status does not end the service; every pass waits 50 ms.
      {"stay",
       {0, 4, 0},
       true,
       {"msg 03 00", "in 4", "sleep 50", "msg 01 01 00", "in 4", "msg 03 00", "in 4", "sleep 50", "sleep 100",
        "msg 03 00", "in 4", "sleep 50", "msg 01 01 00", "in 4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedCable cable;
    cable.status_values.assign(c.statuses.begin(), c.statuses.end());
    cable.registers[0] = 0;
    // Two idle words, then the target sends nothing more: a stay run ends
    // only when its cable fails.
    cable.target_sends({NOP, NOP});
    cable.transfer_budget = 12;
    std::ostringstream out;
    try {
      slotio::serve_host_io(cable, c.stay, out, slotio::FileReach::ANYWHERE);
      EXPECT_FALSE(c.stay) << "stay returned";
    } catch (const slotio::RunEnd&) {
      EXPECT_TRUE(c.stay) << "the service failed";
    }
    Log log = cable.log;
    if (c.stay) log.resize(c.log.size());
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(out.str(), "");
  }
}

// REQ_NOP and any other word are dropped: each is one pass, and the next
// word is read as a request of its own.
TEST(HostIoStatusLoop, IdleAndUnknownWordsAreDropped) {
  ScriptedCable cable;
  const Served served = serve(cable, concat({{NOP, 0x12345678, OPEN + 0x10}, {PRINT, 1}, text_words("ok", 1)}), 4);
  EXPECT_EQ(served.output, "ok");
  EXPECT_EQ(cable.log, (Log{"msg 03 00",    "in 4", PROGRAM_MARK,   "in 4", "msg 01 01 00", "in 4", "msg 03 00", "in 4",
                            "msg 01 01 00", "in 4", "msg 03 00",    "in 4", "msg 01 01 00", "in 4", "msg 03 00", "in 4",
                            "msg 01 01 00", "in 4", "msg 01 01 00", "in 4", "msg 01 01 00", "in 4", "msg 03 01", "in 4",
                            "msg 03 00",    "in 4", "msg 03 01",    "in 4", RESIDENT_CLEAR, "in 4"}));
}

// A stray word in pipe 1 puts every reply one behind: the status read brings
// an older word, which shows no program, and a request's words come one word
// late. That is said to be the link out of step, never an end of the program
// (exit 0 while it still runs) nor a restart; a request whose words came
// behind the stray is not carried out.
TEST(HostIoStatusLoop, ALinkOutOfStepIsSaidSo) {
  const std::string out_of_step =
      "\nError: the link to the target is out of step: the cable's replies do not answer what was asked, and the "
      "program may still be running.\n";
  struct Case {
    const char* what;
    int stray_at_message;  // 0: none
    Words statuses;
    std::string message;
    std::string output;
  };
  const Case cases[] = {
      {"before the first status read", 1, {1, 1}, out_of_step, ""},
      // Messages: status, mark, the request, its n, its text, the read of
      // REG_RESIDENT; then the status.
      {"inside a print's text", 5, {1, 1, 1}, out_of_step, ""},
      {"after a print", 7, {1, 1, 1}, out_of_step, "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedCable cable;
    cable.status_values.assign(c.statuses.begin(), c.statuses.end());
    cable.stray_word_at_message = c.stray_at_message;
    cable.target_sends(concat({{PRINT, 1}, text_words("ok", 1), {NOP, NOP}}));
    std::ostringstream out;
    const std::string message = end_of_service(cable, out);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(out.str(), c.output);
    // Cleared, so that the next run starts afresh.
    EXPECT_EQ(cable.registers[1], 0u);
  }
}

TEST(HostIoPrint, TextUpToItsZeroAndNoMore) {
  struct Case {
    const char* what;
    Words sent;
    std::string output;
  };
  const std::string long_text(300, 'x');
  const Case cases[] = {
      {"h and i", concat({{PRINT, 2}, text_words("hi", 2)}), "hi"},
      {"stops at the first zero", concat({{PRINT, 3}, text_words(std::string("ab\0cd", 5), 3)}), "ab"},
      {"line ends unchanged", concat({{PRINT, 2}, text_words("a\nb\r\n", 2)}), "a\nb\r\n"},
      {"no words", {PRINT, 0}, ""},
      // More than 64 words, and no zero in them: all of it is read and shown.
      {"over-long, no zero", concat({{PRINT, 75}, text_words(long_text, 75)}), long_text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedCable cable;
    // The next request is read in step behind it.
    const Served served = serve(cable, concat({c.sent, {PRINT, 1}, text_words("!", 1)}), 2);
    EXPECT_EQ(served.output, c.output + "!");
    EXPECT_TRUE(cable.out_data.empty());
  }
}

TEST(HostIoPrint, TwoLettersOnTheWire) {
  ScriptedCable cable;
  serve(cable, concat({{PRINT, 2}, text_words("hi", 2)}), 1);
  EXPECT_EQ(cable.log_between("msg 01 01 00", ""),
            (Log{"msg 01 01 00", "in 4", "msg 01 01 00", "in 4", "msg 01 02 00", "in 8", "msg 03 01", "in 4",
                 "msg 03 00", "in 4", "msg 03 01", "in 4", RESIDENT_CLEAR, "in 4"}));
}

TEST(HostIoFiles, OpenFlagsMapToTheHostsModes) {
  using Access = slotio::HostOpenMode::Access;
  struct Case {
    std::uint32_t flags;
    Access access;
    bool append, create, truncate;
  };
  const Case cases[] = {
      {0x000, Access::READ_WRITE, false, false, false}, {0x001, Access::READ, false, false, false},
      {0x002, Access::WRITE, false, false, false},      {0x003, Access::READ_WRITE, false, false, false},
      {0x602, Access::WRITE, false, true, true},        {0x102, Access::WRITE, true, false, false},
      {0xFFFFFFF1, Access::READ, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    const slotio::HostOpenMode mode = slotio::host_open_mode(c.flags);
    EXPECT_EQ(mode.access, c.access);
    EXPECT_EQ(mode.append, c.append);
    EXPECT_EQ(mode.create, c.create);
    EXPECT_EQ(mode.truncate, c.truncate);
  }
}

TEST(HostIoFiles, PathSeparatorsUpToTheZero) {
  char path[] = "data/sub/save.bin\0/x";
  slotio::convert_target_path(path, '\\');
  EXPECT_EQ(std::string(path, sizeof path - 1), std::string("data\\sub\\save.bin\0/x", 20));
  char plain[] = "a/b";
  slotio::convert_target_path(plain, '/');
  EXPECT_STREQ(plain, "a/b");
}

// Create-and-truncate for writing, the descriptor answered, 0600, five bytes
// written from two words, a seek to the end answering the size.
TEST(HostIoFiles, CreateWriteSeek) {
  TestFiles files;
  const std::string path = files.write("save.bin", std::vector<std::uint8_t>(40, 'o'));
  ScriptedCable cable;
  // The service's first open gets the lowest free descriptor.
  const int expected = dup(0);
  close(expected);
  const Words sent = concat({open_request(path, 0x602),
                             {WRITE, static_cast<std::uint32_t>(expected), 5},
                             text_words("a\nb\r\n", 2),
                             {SEEK, static_cast<std::uint32_t>(expected), 0, 2},
                             {SEEK, static_cast<std::uint32_t>(expected), 0xFFFFFFFE, 1},
                             {SEEK, static_cast<std::uint32_t>(expected), 0, 3}});
  serve(cable, sent, 5);
  EXPECT_EQ(answers(cable), (Words{static_cast<std::uint32_t>(expected), 5, 3, FAILED}));
  EXPECT_EQ(file_text(path), "a\nb\r\n");
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);

  const std::string created = files.path("new.bin");
  ScriptedCable create_cable;
  serve(create_cable, open_request(created, 0x602), 1);
  ASSERT_EQ(stat(created.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The write answers nothing: only the open's and the seeks' words went back.
  // Between its data and the file, the read of REG_RESIDENT that shows the
  // link in step.
  EXPECT_EQ(cable.log_between("msg 01 02 00", "msg 03 00"), (Log{"msg 01 02 00", "in 8", "msg 03 01", "in 4"}));
}

// A stray word in pipe 1 ahead of a request's words: what they would have
// done is not done. Behind the stray a write's data would go shifted into the
// file, and an open would take the end of its path for the flags.
TEST(HostIoFiles, NothingIsCarriedOutBehindAStrayWord) {
  TestFiles files;
  const std::string kept = files.write("kept.bin", {'o', 'l', 'd', '!'});
  const std::string missing = files.path("missing.bin");
  const int fd = dup(0);
  close(fd);
  const auto d = static_cast<std::uint32_t>(fd);
  struct Case {
    const char* what;
    Words sent;
    int stray_at_message;
    Words answers;
  };
  const Case cases[] = {
      // Messages: status, mark, the open, its n, its path, its flags, the read
      // of REG_RESIDENT, the answer; status, the write, its descriptor, its
      // count, its data.
      {"in a write's data", concat({open_request(kept, 0x002), {WRITE, d, 4}, text_words("new!", 1)}), 13, {d}},
      {"in an open's path", open_request(missing, 0x602), 5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedCable cable;
    cable.status_values = {1, 1};
    cable.stray_word_at_message = c.stray_at_message;
    cable.target_sends(concat({c.sent, {NOP, NOP}}));
    std::ostringstream out;
    const std::string message = end_of_service(cable, out);
    EXPECT_EQ(message,
              "\nError: the link to the target is out of step: the cable's replies do not answer what was asked, and "
              "the program may still be running.\n");
    EXPECT_EQ(answers(cable), c.answers);
    EXPECT_EQ(file_text(kept), "old!");
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_EQ(cable.registers[1], 0u);
  }
}

TEST(HostIoFiles, ReadAnswersCountAndWords) {
  TestFiles files;
  const std::string path = files.write("six.bin", {'a', 'b', 'c', 'd', 'e', 'f'});
  ScriptedCable cable;
  const int fd = dup(0);
  close(fd);
  const auto d = static_cast<std::uint32_t>(fd);
  // Flags 0: reading and writing.
  const Words sent = concat(
      {open_request(path, 0), {READ, d, 10}, {READ, d, 10}, {WRITE, d, 1}, text_words("g", 1), {READ, d + 1, 4}});
  serve(cable, sent, 5);
  EXPECT_EQ(answers(cable), (Words{d, 6, 0x64636261, 0x6665, 0, FAILED}));
  EXPECT_EQ(file_text(path), "abcdefg");
  const Log log = cable.log;
  const Log first_read{"msg 02 01 00", "out 4", "msg 02 02 00", "out 8"};
  EXPECT_NE(std::search(log.begin(), log.end(), first_read.begin(), first_read.end()), log.end());
  // At the end of the file, and on a descriptor not open: the count and a
  // write message of no words.
  const Log empty_read{"msg 02 01 00", "out 4", "msg 02 00 00", "msg 03 00"};
  EXPECT_EQ(std::count(log.begin(), log.end(), "msg 02 00 00"), 2);
  EXPECT_NE(std::search(log.begin(), log.end(), empty_read.begin(), empty_read.end()), log.end());
}

// Descriptors the service did not open in this run are out of reach: the
// cable's own and any other the tool holds. The console takes writes only.
TEST(HostIoFiles, OnlyDescriptorsOpenedHere) {
  TestFiles files;
  const std::string path = files.write("tool.bin", {'k', 'e', 'e', 'p'});
  const int tool_fd = open(path.c_str(), O_RDWR);
  ASSERT_GE(tool_fd, 0);
  const auto t = static_cast<std::uint32_t>(tool_fd);
  ScriptedCable cable;
  const Words sent = concat({{WRITE, t, 4},
                             text_words("lost", 1),
                             {READ, t, 4},
                             {SEEK, t, 0, 2},
                             {CLOSE, t},
                             {READ, 0, 4},
                             {READ, 1, 4},
                             {SEEK, 1, 0, 0},
                             {CLOSE, 1},
                             {WRITE, 1, 3},
                             text_words("out", 1),
                             {WRITE, FAILED, 2},
                             text_words("xx", 1)});
  const Served served = serve(cable, sent, 10);
  EXPECT_EQ(answers(cable), (Words{FAILED, FAILED, FAILED, FAILED, FAILED}));
  EXPECT_EQ(served.output, "out");
  EXPECT_EQ(file_text(path), "keep");
  EXPECT_NE(fcntl(tool_fd, F_GETFD), -1) << "the tool's descriptor was closed";
  EXPECT_NE(fcntl(1, F_GETFD), -1);
  close(tool_fd);
}

TEST(HostIoFiles, OpenFailuresAndTheFileTable) {
  TestFiles files;
  const std::string path = files.write("f.bin", {1});
  ScriptedCable cable;
  // A path of 70 words with no zero byte among them: read to the end,
  // refused, and the next request is read in step.
  const std::string long_path = path + "/" + std::string(280, 'p');
  Words sent = concat({{OPEN, 70}, text_words(long_path, 70), {0x602}, open_request(files.path("none.bin"), 1)});
  for (std::size_t i = 0; i <= slotio::HOST_IO_MAX_FILES; ++i) {
    const Words one = open_request(path, 1);
    sent.insert(sent.end(), one.begin(), one.end());
  }
  serve(cable, sent, static_cast<int>(slotio::HOST_IO_MAX_FILES) + 3);
  const Words got = answers(cable);
  ASSERT_EQ(got.size(), slotio::HOST_IO_MAX_FILES + 3);
  EXPECT_EQ(got[0], FAILED);
  EXPECT_EQ(got[1], FAILED);
  for (std::size_t i = 2; i < 2 + slotio::HOST_IO_MAX_FILES; ++i) EXPECT_NE(got[i], FAILED) << i;
  EXPECT_EQ(got.back(), FAILED) << "an open beyond the table";
  // The service closed what the program left open when it returned.
  EXPECT_EQ(fcntl(static_cast<int>(got[2]), F_GETFD), -1);
}

// Counts above the 1 MB transfer buffer: a read gives at most 1 MB; a write
// takes every word and the file gets them all; a count that moves no word
// writes nothing.
TEST(HostIoFiles, CountsAboveOneMegabyte) {
  TestFiles files;
  const std::vector<std::uint8_t> big = pattern_bytes(1572864);
  const std::string source = files.write("big.bin", big);
  const std::string target = files.write("out.bin", {});
  ScriptedCable cable;
  const int fd = dup(0);
  close(fd);
  const auto s = static_cast<std::uint32_t>(fd), t = s + 1;
  Words data(262145);
  std::memcpy(data.data(), big.data(), data.size() * 4);
  const Words sent = concat({open_request(source, 1),
                             open_request(target, 2),
                             {READ, s, 0x200000},
                             {WRITE, t, 1048580},
                             data,
                             {WRITE, t, 0xFFFFFFFF},
                             {PRINT, 1},
                             text_words("!", 1)});
  const Served served = serve(cable, sent, 6);
  const Words got = answers(cable);
  ASSERT_EQ(got.size(), 3u + 262144u);
  EXPECT_EQ(got[2], 1048576u);
  EXPECT_EQ(std::memcmp(got.data() + 3, big.data(), 1048576), 0);
  EXPECT_EQ(read_file(target), std::vector<std::uint8_t>(big.begin(), big.begin() + 1048580));
  EXPECT_EQ(served.output, "!");
}

// The whole run: the program is uploaded, its text printed, and slotio exits
// with 0 once the status shows the program gone.
TEST(HostIoRun, ProgramLoadServesUntilTheProgramEnds) {
  TestFiles files;
  const std::string program = files.write("prog.bin", pattern_bytes(8));
  ScriptedCable cable;
  cable.status_values = {3, 1};
  cable.target_sends(concat({{PRINT, 1}, text_words("hi", 1)}));
  const RunResult result = run_slotio({program}, cable);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, BANNER + "hi");
  EXPECT_EQ(cable.log_between("sleep 150", ""),
            (Log{"sleep 150", "msg 03 00", "in 4", PROGRAM_MARK, "in 4", "msg 01 01 00", "in 4", "msg 01 01 00", "in 4",
                 "msg 01 01 00", "in 4", "msg 03 01", "in 4", "msg 03 00", "in 4", "msg 03 01", "in 4", RESIDENT_CLEAR,
                 "in 4"}));
}

namespace {

// Runs in a directory of its own, with a file outside it, a subdirectory, and
// links in and out; goes back to the old working directory at the end.
class ProgramFileReach : public ::testing::Test {
 protected:
  void SetUp() override {
    old_directory = std::filesystem::current_path();
    base = std::filesystem::path(files.path("base"));
    std::filesystem::create_directories(base / "work/sub");
    std::filesystem::create_directories(base / "other");
    write(base / "outside.txt", "outside");
    write(base / "work/inside.txt", "inside");
    write(base / "work/sub/deeper.txt", "deeper");
    std::filesystem::create_symlink("../outside.txt", base / "work/link-out");
    std::filesystem::create_symlink(base / "other", base / "work/dir-out");
    std::filesystem::create_symlink("inside.txt", base / "work/link-in");
    ASSERT_EQ(mkfifo((base / "work/fifo").c_str(), 0600), 0);
    std::filesystem::current_path(base / "work");
  }
  void TearDown() override { std::filesystem::current_path(old_directory); }

  static void write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  TestFiles files;
  std::filesystem::path old_directory, base;
  static inline slotio::FileReach reach_now = slotio::FileReach::WORKING_DIRECTORY;
};

}  // namespace

// What a program may open by name: the working directory and below, and no
// fifo or device anywhere. Both ways of confining are checked: openat2, and
// the walk for kernels without it (which refuses every symbolic link).
TEST_F(ProgramFileReach, NamesStayInTheWorkingDirectoryUnlessAllowed) {
  using slotio::FileReach;
  struct Case {
    std::string path;
    std::uint32_t flags;
    bool confined_opens, walk_opens, anywhere_opens;
  };
  const Case cases[] = {
      {"inside.txt", 1, true, true, true},
      {"sub/deeper.txt", 1, true, true, true},
      {"./sub/../inside.txt", 1, true, true, true},
      {"sub//deeper.txt", 3, true, true, true},
      {"new.txt", 0x602, true, true, true},
      {"sub/new.txt", 0x602, true, true, true},
      {"link-in", 1, true, false, true},
      {"../outside.txt", 1, false, false, true},
      {"sub/../../outside.txt", 1, false, false, true},
      {"../work/inside.txt", 1, false, false, true},
      {(base / "outside.txt").string(), 1, false, false, true},
      {"link-out", 1, false, false, true},
      {"/proc/self/environ", 1, false, false, true},
      {"link-out", 0x402, false, false, true},          // truncates outside.txt where allowed
      {"dir-out/made.txt", 0x602, false, false, true},  // creates other/made.txt where allowed
      {"../escaped.txt", 0x302, false, false, true},    // creates base/escaped.txt where allowed
      {"fifo", 1, false, false, false},
      {"fifo", 2, false, false, false},
      {"/dev/null", 2, false, false, false},
      {"sub", 1, false, false, false},
      {".", 1, false, false, false},
      {"", 1, false, false, false},
  };
  const auto opens = [](const Case& c) {
    const int descriptor = slotio::host_file_open(c.path.c_str(), slotio::host_open_mode(c.flags), reach_now);
    if (descriptor < 0) return false;
    close(descriptor);
    return true;
  };
  for (const bool walk : {false, true}) {
    slotio::use_openat2(!walk);
    reach_now = FileReach::WORKING_DIRECTORY;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.path + " flags " + std::to_string(c.flags) + (walk ? " (walk)" : ""));
      EXPECT_EQ(opens(c), walk ? c.walk_opens : c.confined_opens);
    }
  }
  slotio::use_openat2(true);
  // What was refused touched nothing outside.
  EXPECT_EQ(file_text((base / "outside.txt").string()), "outside");
  EXPECT_FALSE(std::filesystem::exists(base / "escaped.txt"));
  EXPECT_FALSE(std::filesystem::exists(base / "other/made.txt"));

  reach_now = FileReach::ANYWHERE;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " flags " + std::to_string(c.flags) + " (anywhere)");
    EXPECT_EQ(opens(c), c.anywhere_opens);
  }
  EXPECT_EQ(file_text((base / "outside.txt").string()), "");
  EXPECT_TRUE(std::filesystem::exists(base / "escaped.txt"));
  EXPECT_TRUE(std::filesystem::exists(base / "other/made.txt"));
}

// The reach comes from the environment: only "anywhere" opens it up.
TEST(ProgramFileReachVariable, OnlyAnywhereGivesTheWholeFileSystem) {
  const struct {
    const char* value;
    slotio::FileReach reach;
  } cases[] = {{nullptr, slotio::FileReach::WORKING_DIRECTORY},
               {"", slotio::FileReach::WORKING_DIRECTORY},
               {"1", slotio::FileReach::WORKING_DIRECTORY},
               {"Anywhere", slotio::FileReach::WORKING_DIRECTORY},
               {"anywhere", slotio::FileReach::ANYWHERE}};
  for (const auto& c : cases) {
    if (c.value == nullptr)
      unsetenv("SLOTIO_PROGRAM_FILES");
    else
      setenv("SLOTIO_PROGRAM_FILES", c.value, 1);
    EXPECT_EQ(slotio::program_file_reach(), c.reach) << (c.value == nullptr ? "(unset)" : c.value);
  }
  unsetenv("SLOTIO_PROGRAM_FILES");
}
