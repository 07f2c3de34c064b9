// The host files that a loaded program opens, reads, writes and seeks through
// the host I/O service. The target's open flags and paths are turned into the
// platform's here; the file calls themselves live in host/platform/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_io_protocol.h"

namespace slotio {

// The target's open flag bits.
inline constexpr std::uint32_t TARGET_OPEN_ACCESS_MASK = HOSTIO_ACCESS_MASK;  // 1 read, 2 write, 0 or 3 both
inline constexpr std::uint32_t TARGET_OPEN_APPEND = HOSTIO_APPEND;
inline constexpr std::uint32_t TARGET_OPEN_CREATE = HOSTIO_CREATE;
inline constexpr std::uint32_t TARGET_OPEN_TRUNCATE = HOSTIO_TRUNCATE;

struct HostOpenMode {
  enum class Access { READ, WRITE, READ_WRITE } access = Access::READ_WRITE;
  bool append = false;
  bool create = false;
  bool truncate = false;
};

// Bits other than those above are ignored.
HostOpenMode host_open_mode(std::uint32_t target_flags);

// Which files a loaded program may open by name. Programs come from other
// people, so by default only those of the directory slotio runs in and below.
enum class FileReach {
  // No absolute name, no ".." that leaves the directory, no symbolic link
  // that leads out of it (POSIX); no drive letter, no "\\" name, no ".." out
  // (Windows). A name that would leave is refused like a missing file.
  WORKING_DIRECTORY,
  ANYWHERE,  // every file the user may open
};

// Set to "anywhere", it gives a loaded program every file the user may open.
inline constexpr const char PROGRAM_FILES_VARIABLE[] = "SLOTIO_PROGRAM_FILES";
inline constexpr const char PROGRAM_FILES_ANYWHERE[] = "anywhere";

// The reach that the environment asks for.
FileReach program_file_reach();

// Replaces every '/' before the first zero byte of `path` by `separator`.
void convert_target_path(char* path, char separator);

// --- the platform's side (host/platform/host_files_*.cpp)

// The separator of the platform's paths: '\\' on Windows, '/' elsewhere.
extern const char HOST_PATH_SEPARATOR;

// Opens in binary mode, without sharing restrictions; a created file may be
// read and written by its owner only (0600). Only regular files open: a fifo
// or a device would block the service or answer as no file does. The
// descriptor, or -1.
int host_file_open(const char* path, const HostOpenMode& mode, FileReach reach);
int host_file_close(int descriptor);
// Bytes moved, or -1.
long long host_file_read(int descriptor, void* data, std::size_t n);
long long host_file_write(int descriptor, const void* data, std::size_t n);
// The new position from the start, or -1. `origin` as the target sent it:
// 0 the start, 1 the current position, 2 the end; any other fails.
long long host_file_seek(int descriptor, std::int32_t offset, std::uint32_t origin);

}  // namespace slotio
