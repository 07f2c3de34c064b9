// The host I/O service's files on Windows: C runtime descriptors, always in
// binary mode so that no line end is translated.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <stdio.h>
#include <sys/stat.h>

#include "host_files.h"

namespace slotio {

const char HOST_PATH_SEPARATOR = '\\';

int host_file_open(const char* path, const HostOpenMode& mode) {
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
  return _sopen(path, flags, _SH_DENYNO, _S_IREAD | _S_IWRITE);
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
