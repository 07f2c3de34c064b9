// The host I/O service's files on Linux: plain descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host_files.h"

namespace slotio {

const char HOST_PATH_SEPARATOR = '/';

int host_file_open(const char* path, const HostOpenMode& mode) {
  int flags = O_CLOEXEC;  // never handed on to a process the tool starts
  switch (mode.access) {
    case HostOpenMode::Access::READ:
      flags |= O_RDONLY;
      break;
    case HostOpenMode::Access::WRITE:
      flags |= O_WRONLY;
      break;
    case HostOpenMode::Access::READ_WRITE:
      flags |= O_RDWR;
      break;
  }
  if (mode.append) flags |= O_APPEND;
  if (mode.create) flags |= O_CREAT;
  if (mode.truncate) flags |= O_TRUNC;
  int descriptor;
  do {
    descriptor = open(path, flags, S_IRUSR | S_IWUSR);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

int host_file_close(int descriptor) { return close(descriptor); }

long long host_file_read(int descriptor, void* data, std::size_t n) {
  ssize_t got;
  do {
    got = read(descriptor, data, n);
  } while (got < 0 && errno == EINTR);
  return got;
}

long long host_file_write(int descriptor, const void* data, std::size_t n) {
  ssize_t put;
  do {
    put = write(descriptor, data, n);
  } while (put < 0 && errno == EINTR);
  return put;
}

long long host_file_seek(int descriptor, std::int32_t offset, std::uint32_t origin) {
  int whence;
  switch (origin) {
    case 0:
      whence = SEEK_SET;
      break;
    case 1:
      whence = SEEK_CUR;
      break;
    case 2:
      whence = SEEK_END;
      break;
    default:
      return -1;
  }
  return lseek(descriptor, offset, whence);
}

}  // namespace slotio
