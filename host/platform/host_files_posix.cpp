// The host I/O service's files on Linux: plain descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host_files.h"
#include "open_beneath_posix.h"

namespace slotio {

const char HOST_PATH_SEPARATOR = '/';

namespace {

// A fifo or a device is refused once open: opened without O_NONBLOCK, a fifo
// would wait for a peer for ever, with the service and the program.
int only_regular(int descriptor, int flags) {
  if (descriptor < 0) return -1;
  struct stat info {};
  if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || fcntl(descriptor, F_SETFL, flags) != 0) {
    close(descriptor);
    return -1;
  }
  return descriptor;
}

}  // namespace

int host_file_open(const char* path, const HostOpenMode& mode, FileReach reach) {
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
  const int status_flags = flags & ~O_CLOEXEC;  // what stays set once the file is open
  flags |= O_NONBLOCK | O_NOCTTY;
  if (reach == FileReach::WORKING_DIRECTORY)
    return only_regular(open_beneath(path, flags, S_IRUSR | S_IWUSR), status_flags);
  int descriptor;
  do {
    descriptor = open(path, flags, S_IRUSR | S_IWUSR);
  } while (descriptor < 0 && errno == EINTR);
  return only_regular(descriptor, status_flags);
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
