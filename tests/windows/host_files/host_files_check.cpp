// The host I/O service's files as slotio.exe opens them, run under Wine: the
// target's '/' becomes '\', the flags 0x602 create or empty a file for
// writing, every file is binary, a created file is the owner's to read and
// write, two opens of one file do not lock each other out, names that leave
// the working directory are refused unless allowed, and devices always; and
// the output files' temporary file is held while open. Prints what
// differs; exits 0 when nothing does.
#include <direct.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host_files.h"
#include "platform/file_calls.h"

namespace {

int failures = 0;
constexpr slotio::FileReach HERE = slotio::FileReach::WORKING_DIRECTORY;

void check(bool ok, const char* what) {
  if (ok) return;
  std::printf("host files: %s\n", what);
  ++failures;
}

}  // namespace

int main() {
  using namespace slotio;
  char path[] = "data/sub/save.bin";
  convert_target_path(path, HOST_PATH_SEPARATOR);
  check(std::strcmp(path, "data\\sub\\save.bin") == 0, "the path is not converted to data\\sub\\save.bin");
  _mkdir("data");
  _mkdir("data\\sub");

  const char text[] = "a\nb\r\n";
  int file = host_file_open(path, host_open_mode(0x602), HERE);
  check(file >= 0, "0x602 does not create the file");
  check(host_file_write(file, text, 5) == 5, "the write does not take 5 bytes");
  char byte;
  check(host_file_read(file, &byte, 1) == -1, "a file opened write-only reads");
  check(host_file_seek(file, 0, 2) == 5, "the file does not hold exactly 5 bytes: line ends were translated");
  check(host_file_seek(file, 0, 3) == -1, "origin 3 is taken");
  host_file_close(file);

  struct _stat info;
  check(_stat(path, &info) == 0 && (info.st_mode & _S_IWRITE) != 0 && (info.st_mode & _S_IREAD) != 0,
        "the created file is not readable and writable");

  file = host_file_open(path, host_open_mode(1), HERE);
  const int second = host_file_open(path, host_open_mode(0), HERE);
  check(file >= 0 && second >= 0, "two opens of one file lock each other out");
  char back[8] = {};
  check(host_file_read(file, back, sizeof back) == 5 && std::memcmp(back, text, 5) == 0,
        "the bytes read back differ from those written");
  host_file_close(second);
  host_file_close(file);

  file = host_file_open(path, host_open_mode(0x602), HERE);
  check(file >= 0 && host_file_seek(file, 0, 2) == 0, "0x602 does not empty the file");
  host_file_close(file);
  check(host_file_open("data\\none.bin", host_open_mode(1), HERE) == -1, "a missing file opens for reading");

  // Names that leave the working directory are refused unless the whole file
  // system is allowed; a device is refused either way.
  _mkdir("..\\beside");
  // Where a name reaches the drive's root or a server, only the refusal is
  // checked: what the whole file system would do there is not this test's.
  enum Opens { NO, YES, NOT_TRIED };
  const struct {
    const char* path;
    Opens confined, anywhere;
  } names[] = {
      {"data\\sub\\save.bin", YES, YES},
      {"data\\sub\\..\\..\\data\\sub\\save.bin", YES, YES},
      {"..\\beside\\new.bin", NO, YES},
      {"data\\..\\..\\beside\\new.bin", NO, YES},
      {"Z:beside.bin", NO, YES},  // drive-relative: the current directory of drive Z:
      {"\\escaped.bin", NO, NOT_TRIED},
      {"\\\\server\\share\\x.bin", NO, NOT_TRIED},
      {"data\\... \\x.bin", NO, NOT_TRIED},
      {"NUL", NO, NO},
      {"data\\sub", NO, NO},
  };
  for (const auto& name : names) {
    for (const FileReach reach : {HERE, FileReach::ANYWHERE}) {
      const Opens expected = reach == HERE ? name.confined : name.anywhere;
      if (expected == NOT_TRIED) continue;
      const int descriptor = host_file_open(name.path, host_open_mode(0x302), reach);
      if (descriptor >= 0) host_file_close(descriptor);
      if ((descriptor >= 0) != (expected == YES)) {
        std::printf("host files: %s %s with reach %s\n", name.path, expected == YES ? "does not open" : "opens",
                    reach == HERE ? "here" : "anywhere");
        ++failures;
      }
    }
  }

  // The output files' temporary file: held while its stream is open, so that
  // another run's removal of leftovers leaves it; a leftover goes.
  CreateFailure failure = CreateFailure::NONE;
  std::FILE* held = create_held_file("held.slotio-tmp", failure);
  check(held != nullptr, "the temporary file is not created");
  if (held != nullptr) {
    remove_unheld_file("held.slotio-tmp");
    check(_stat("held.slotio-tmp", &info) == 0, "a held temporary file was removed");
    std::fclose(held);
  }
  check(create_held_file("held.slotio-tmp", failure) == nullptr && failure == CreateFailure::EXISTS,
        "an existing name is created over");
  remove_unheld_file("held.slotio-tmp");
  check(_stat("held.slotio-tmp", &info) != 0, "a leftover that nobody holds stays");

  if (failures == 0) std::printf("host files: ok\n");
  return failures == 0 ? 0 : 1;
}
