// The operations' output file: the named file changes only on commit, and
// every other end leaves it byte for byte and no temporary file behind.
#include "output_file.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/file_calls.h"
#endif

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "test_files.h"

using slotio::OutputFile;

namespace {

std::set<std::string> names_in(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) names.insert(entry.path().filename());
  return names;
}

void write_bytes(OutputFile& output, const std::vector<std::uint8_t>& bytes) {
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), output.stream()), bytes.size());
  ASSERT_EQ(std::fflush(output.stream()), 0);
}

}  // namespace

TEST(OutputFile, CommitReplacesOrCreatesTheNamedFile) {
  for (const bool existed : {true, false}) {
    SCOPED_TRACE(existed ? "over an existing file" : "a new file");
    TestFiles files;
    const std::string name = files.path("out.bin");
    if (existed) files.write("out.bin", pattern_bytes(50));
    const std::vector<std::uint8_t> data(300, 0xA5);

    OutputFile output;
    ASSERT_TRUE(output.open(name));
    write_bytes(output, data);
    // Until the commit the named file is as it was.
    EXPECT_EQ(std::filesystem::exists(name), existed);
    if (existed) {
      EXPECT_EQ(read_file(name), pattern_bytes(50));
    }

    EXPECT_TRUE(output.commit());
    EXPECT_FALSE(output.is_open());
    EXPECT_EQ(read_file(name), data);
    EXPECT_EQ(names_in(files.path("")), (std::set<std::string>{"out.bin"}));
  }
}

TEST(OutputFile, EveryOtherEndLeavesTheOldFileByteForByte) {
  struct Case {
    const char* how;
    std::function<void(std::optional<OutputFile>&)> end;
  };
  const Case cases[] = {
      {"abandon", [](std::optional<OutputFile>& output) { output->abandon(); }},
      {"destruction", [](std::optional<OutputFile>& output) { output.reset(); }},
      // What an interrupt handler does before the process ends; the object
      // is not told and closes as usual afterwards.
      {"interrupt", [](std::optional<OutputFile>&) { slotio::remove_output_in_progress(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    TestFiles files;
    const std::string name = files.write("save.bin", pattern_bytes(4096));
    std::optional<OutputFile> output{std::in_place};
    ASSERT_TRUE(output->open(name));
    const std::string temporary = output->temporary_path();
    EXPECT_EQ(std::filesystem::path(temporary).parent_path(), std::filesystem::path(name).parent_path());
    write_bytes(*output, std::vector<std::uint8_t>(1000, 0x00));
    ASSERT_TRUE(std::filesystem::exists(temporary));

    c.end(output);
    EXPECT_FALSE(std::filesystem::exists(temporary));
    EXPECT_EQ(read_file(name), pattern_bytes(4096));
    output.reset();
    EXPECT_EQ(names_in(files.path("")), (std::set<std::string>{"save.bin"}));
  }
}

TEST(OutputFile, MissingDirectoryFailsAndLeavesNothingOpen) {
  TestFiles files;
  OutputFile output;
  EXPECT_FALSE(output.open(files.path("no/such/dir/out.bin")));
  EXPECT_FALSE(output.is_open());
  EXPECT_FALSE(std::filesystem::exists(files.path("no")));
  // The failure holds nothing: the next output file opens.
  OutputFile next;
  EXPECT_TRUE(next.open(files.path("out.bin")));
}

#ifndef _WIN32
// A leftover that no run holds (the file of a run that was killed) goes when
// the next run opens that name; one a running slotio holds is left alone, and
// the run takes another name.
TEST(OutputFile, RemovesUnheldLeftoversAndKeepsHeldOnes) {
  TestFiles files;
  files.write("out.bin.slotio-tmp", pattern_bytes(20));
  const std::string held = files.write("out.bin.slotio-tmp1", pattern_bytes(21));
  const std::string later = files.write("out.bin.slotio-tmp99", pattern_bytes(22));
  // A leftover keeps the permissions of the file it was to replace.
  ASSERT_EQ(chmod(later.c_str(), 0200), 0);
  const int holder = open(held.c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);

  OutputFile output;
  ASSERT_TRUE(output.open(files.path("out.bin")));
  EXPECT_NE(output.temporary_path(), held);
  write_bytes(output, pattern_bytes(7));
  ASSERT_TRUE(output.commit());
  EXPECT_EQ(read_file(files.path("out.bin")), pattern_bytes(7));
  EXPECT_EQ(read_file(held), pattern_bytes(21));
  EXPECT_EQ(names_in(files.path("")), (std::set<std::string>{"out.bin", "out.bin.slotio-tmp1"}));
  close(holder);

  // Released, it goes with the next run on that name.
  OutputFile next;
  ASSERT_TRUE(next.open(files.path("out.bin")));
  next.abandon();
  EXPECT_EQ(names_in(files.path("")), (std::set<std::string>{"out.bin"}));
}

// The temporary file is held while it is open: a run looking for leftovers
// leaves it, and it goes only with its own run.
TEST(OutputFile, TheOpenTemporaryFileIsHeld) {
  TestFiles files;
  OutputFile output;
  ASSERT_TRUE(output.open(files.path("out.bin")));
  const int other = open(output.temporary_path().c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), -1);
  close(other);
  slotio::remove_unheld_file(output.temporary_path().c_str());
  EXPECT_TRUE(std::filesystem::exists(output.temporary_path()));
}

namespace {

// Runs `body` as a user that is not the superuser, so that permissions apply:
// in a child process that gives up root when the test runs as root.
bool as_ordinary_user(const std::function<bool()>& body) {
  if (geteuid() != 0) return body();
  const pid_t child = fork();
  if (child == 0) {
    const bool dropped = setgid(65534) == 0 && setuid(65534) == 0;
    _exit(dropped && body() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Outputs that no file can replace are written in place, as opening them for
// writing would: a device, a fifo that someone reads, a writable file in a
// directory that takes no new file.
TEST(OutputFile, WritesInPlaceWhereNothingCanReplaceTheNamedFile) {
  {
    OutputFile output;
    ASSERT_TRUE(output.open("/dev/null"));
    EXPECT_TRUE(output.in_place());
    write_bytes(output, pattern_bytes(100));
    EXPECT_TRUE(output.commit());
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
  }
  {
    TestFiles files;
    const std::string fifo = files.path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::uint8_t> got;
    std::thread reader([&] { got = read_file(fifo); });
    OutputFile output;
    ASSERT_TRUE(output.open(fifo));
    EXPECT_TRUE(output.in_place());
    write_bytes(output, pattern_bytes(5000));
    EXPECT_TRUE(output.commit());
    reader.join();
    EXPECT_EQ(got, pattern_bytes(5000));
    EXPECT_EQ(names_in(files.path("")), (std::set<std::string>{"fifo"}));
  }
  {
    TestFiles files;
    std::filesystem::create_directory(files.path("locked"));
    const std::string name = files.write("locked/out.bin", pattern_bytes(50));
    ASSERT_EQ(chmod(name.c_str(), 0666), 0);
    ASSERT_EQ(chmod(files.path("").c_str(), 0755), 0);
    ASSERT_EQ(chmod(files.path("locked").c_str(), 0555), 0);
    EXPECT_TRUE(as_ordinary_user([&] {
      OutputFile output;
      if (!output.open(name) || !output.in_place()) return false;
      write_bytes(output, pattern_bytes(30));
      return output.commit();
    }));
    // A missing file there cannot be created, in place or beside.
    EXPECT_TRUE(as_ordinary_user([&] {
      OutputFile output;
      return !output.open(files.path("locked/new.bin")) && !output.is_open();
    }));
    chmod(files.path("locked").c_str(), 0755);
    EXPECT_EQ(read_file(name), pattern_bytes(30));
    EXPECT_EQ(names_in(files.path("locked")), (std::set<std::string>{"out.bin"}));
  }
  {
    // A pipe behind /dev/fd/N, as a shell's process substitution gives it.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    OutputFile output;
    ASSERT_TRUE(output.open("/dev/fd/" + std::to_string(ends[1])));
    EXPECT_TRUE(output.in_place());
    write_bytes(output, pattern_bytes(300));
    EXPECT_TRUE(output.commit());
    close(ends[1]);
    std::vector<std::uint8_t> got(400);
    EXPECT_EQ(read(ends[0], got.data(), got.size()), 300);
    got.resize(300);
    EXPECT_EQ(got, pattern_bytes(300));
    close(ends[0]);
  }
  {
    // A failure other than the directory's permission is no reason to write
    // in place: the user's file would be emptied, and the data might not fit
    // either. Here the temporary name is too long for the file system.
    TestFiles files;
    const std::string name = files.write(std::string(250, 'n'), pattern_bytes(40));
    OutputFile output;
    EXPECT_FALSE(output.open(name));
    EXPECT_EQ(read_file(name), pattern_bytes(40));
  }
  // A directory is no output at all.
  TestFiles files;
  OutputFile output;
  EXPECT_FALSE(output.open(files.path("")));
}
#endif

// A rename that cannot be done is a failed commit, not a success: here the
// name is taken by a directory.
TEST(OutputFile, FailedRenameIsReportedAndRemovesTheTemporaryFile) {
  TestFiles files;
  const std::string name = files.path("taken");
  OutputFile output;
  ASSERT_TRUE(output.open(name));
  // Taken by a directory while the data is written.
  std::filesystem::create_directory(name);
  files.write("taken/inside.bin", pattern_bytes(3));
  write_bytes(output, pattern_bytes(10));
  EXPECT_FALSE(output.commit());
  EXPECT_EQ(names_in(files.path("")), (std::set<std::string>{"taken"}));
  EXPECT_EQ(read_file(files.path("taken/inside.bin")), pattern_bytes(3));
}

#ifndef _WIN32
// The replaced file keeps its permission bits, as truncating it in place
// would: a private file stays private, while it is written and after.
TEST(OutputFile, ReplacedFileKeepsItsPermissions) {
  TestFiles files;
  const std::string name = files.write("private.bin", pattern_bytes(8));
  ASSERT_EQ(chmod(name.c_str(), 0600), 0);
  OutputFile output;
  ASSERT_TRUE(output.open(name));
  struct stat info {};
  ASSERT_EQ(stat(output.temporary_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  write_bytes(output, pattern_bytes(16));
  ASSERT_TRUE(output.commit());
  ASSERT_EQ(stat(name.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(read_file(name), pattern_bytes(16));
}
#endif

#ifndef _WIN32
// A file its owner made read-only is refused, as opening it for writing would
// be; the rename alone needs only the directory's permission and would
// replace it. (The superuser may write any file: as root the test runs as
// an ordinary user, in a directory that user may write to.)
TEST(OutputFile, ReadOnlyFileIsRefusedAndKept) {
  TestFiles files;
  const std::string name = files.write("kept.bin", pattern_bytes(8));
  ASSERT_EQ(chmod(name.c_str(), 0444), 0);
  ASSERT_EQ(chmod(files.path("").c_str(), 0777), 0);
  EXPECT_TRUE(as_ordinary_user([&] {
    OutputFile output;
    return !output.open(name) && !output.is_open();
  }));
  EXPECT_EQ(read_file(name), pattern_bytes(8));
  EXPECT_EQ(names_in(files.path("")), (std::set<std::string>{"kept.bin"}));
}
#endif

#ifndef _WIN32
// A name that is a symbolic link is written through it, as opening it for
// writing would: the link stays, and the file it points to gets the data.
TEST(OutputFile, SymbolicLinkStaysAndItsFileIsReplaced) {
  TestFiles files;
  const std::string target = files.write("real.bin", pattern_bytes(8));
  const std::string link = files.path("link.bin");
  std::filesystem::create_symlink(target, link);
  OutputFile output;
  ASSERT_TRUE(output.open(link));
  write_bytes(output, pattern_bytes(12));
  ASSERT_TRUE(output.commit());
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_file(target), pattern_bytes(12));
  EXPECT_EQ(names_in(files.path("")), (std::set<std::string>{"link.bin", "real.bin"}));
}
#endif
