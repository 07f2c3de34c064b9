// The operations' output file: the named file changes only on commit, and
// every other end leaves it byte for byte and no temporary file behind.
#include "output_file.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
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

// A file that only looks like a temporary one (left by an earlier run that
// was killed, or the user's own) is not written over.
TEST(OutputFile, TakesAFreshTemporaryNameBesideALeftover) {
  TestFiles files;
  const std::string leftover = files.write("out.bin.slotio-tmp", pattern_bytes(20));
  OutputFile output;
  ASSERT_TRUE(output.open(files.path("out.bin")));
  EXPECT_NE(output.temporary_path(), leftover);
  write_bytes(output, pattern_bytes(7));
  ASSERT_TRUE(output.commit());
  EXPECT_EQ(read_file(files.path("out.bin")), pattern_bytes(7));
  EXPECT_EQ(read_file(leftover), pattern_bytes(20));
}

// A rename that cannot be done is a failed commit, not a success: here the
// name is taken by a directory.
TEST(OutputFile, FailedRenameIsReportedAndRemovesTheTemporaryFile) {
  TestFiles files;
  const std::string name = files.path("taken");
  std::filesystem::create_directory(name);
  files.write("taken/inside.bin", pattern_bytes(3));
  OutputFile output;
  ASSERT_TRUE(output.open(name));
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
// replace it. (The superuser may write any file, so there is nothing to see.)
TEST(OutputFile, ReadOnlyFileIsRefusedAndKept) {
  if (geteuid() == 0) GTEST_SKIP() << "the superuser may write a read-only file";
  TestFiles files;
  const std::string name = files.write("kept.bin", pattern_bytes(8));
  ASSERT_EQ(chmod(name.c_str(), 0444), 0);
  OutputFile output;
  EXPECT_FALSE(output.open(name));
  EXPECT_FALSE(output.is_open());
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
