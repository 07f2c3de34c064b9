// The host I/O service's files on Windows: C runtime descriptors, always in
// binary mode so that no line end is translated.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <stdio.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "host_files.h"

namespace slotio {

const char HOST_PATH_SEPARATOR = '\\';

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// A name that stays within the working directory: relative to it and to its
// drive (no drive letter, no "\\" or "\" at the start, which name a server,
// a device or the drive's root; no ':' at all, which also names a file's
// streams), and no ".." that climbs above it. A component of dots and spaces
// other than "." and ".." is refused as well: Windows drops trailing dots and
// spaces, so "... " could mean a parent.
bool stays_in_working_directory(const char* path) {
  if (path[0] == '\0' || is_separator(path[0]) || std::strchr(path, ':') != nullptr) return false;
  int depth = 0;
  for (const char* at = path; *at != '\0';) {
    const char* end = at;
    while (*end != '\0' && !is_separator(*end)) ++end;
    const std::string component(at, end);
    at = *end == '\0' ? end : end + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (--depth < 0) return false;
      continue;
    }
    if (component.find_first_not_of(". ") == std::string::npos) return false;
    ++depth;
  }
  return true;
}

// Only a file on a disk: a device name such as CON, NUL or COM1 opens a
// character device, which reads and writes as no file does.
int only_disk_file(int descriptor) {
  if (descriptor < 0) return -1;
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) {
    _close(descriptor);
    return -1;
  }
  return descriptor;
}

}  // namespace

int host_file_open(const char* path, const HostOpenMode& mode, FileReach reach) {
  if (reach == FileReach::WORKING_DIRECTORY && !stays_in_working_directory(path)) return -1;
  int flags = _O_BINARY | _O_NOINHERIT;
  switch (mode.access) {
    case HostOpenMode::Access::READ:
      flags |= _O_RDONLY;
      break;
    case HostOpenMode::Access::WRITE:
      flags |= _O_WRONLY;
      break;
    case HostOpenMode::Access::READ_WRITE:
      flags |= _O_RDWR;
      break;
  }
  if (mode.append) flags |= _O_APPEND;
  if (mode.create) flags |= _O_CREAT;
  if (mode.truncate) flags |= _O_TRUNC;
  return only_disk_file(_sopen(path, flags, _SH_DENYNO, _S_IREAD | _S_IWRITE));
}

int host_file_close(int descriptor) { return _close(descriptor); }

// The runtime moves at most UINT_MAX bytes per call; the service moves 1 MB at most.
long long host_file_read(int descriptor, void* data, std::size_t n) {
  return _read(descriptor, data, static_cast<unsigned>(n));
}

long long host_file_write(int descriptor, const void* data, std::size_t n) {
  return _write(descriptor, data, static_cast<unsigned>(n));
}

long long host_file_seek(int descriptor, std::int32_t offset, std::uint32_t origin) {
  if (origin > 2) return -1;
  // SEEK_SET, SEEK_CUR and SEEK_END are 0, 1 and 2 here as well.
  return _lseeki64(descriptor, offset, static_cast<int>(origin));
}

}  // namespace slotio
