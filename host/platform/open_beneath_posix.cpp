#include "open_beneath_posix.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#ifdef __linux__
#include <linux/openat2.h>
#endif

namespace slotio {

namespace {

bool openat2_in_use = true;

int refused(int error) {
  errno = error;
  return -1;
}

// The components of a relative name, with the empty ones and "." dropped and
// each ".." taking away the one before it (no symbolic link is followed, so
// that is where it leads): false for an absolute name, or one whose ".."
// would climb above its start.
bool split_beneath(const char* path, std::vector<std::string>& components) {
  if (path[0] == '/') return false;
  for (const char* at = path; *at != '\0';) {
    const char* end = std::strchr(at, '/');
    if (end == nullptr) end = at + std::strlen(at);
    const std::string component(at, end);
    at = *end == '/' ? end + 1 : end;
    if (component.empty() || component == ".") continue;
    if (component != "..") {
      components.push_back(component);
    } else if (components.empty()) {
      return false;
    } else {
      components.pop_back();
    }
  }
  return true;
}

}  // namespace

int open_beneath_by_walk(const char* path, int flags, mode_t mode) {
  std::vector<std::string> components;
  if (!split_beneath(path, components)) return refused(EXDEV);
  if (components.empty()) components.push_back(".");  // the directory itself, which no file open takes
  int directory = AT_FDCWD;
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    // O_NOFOLLOW with O_DIRECTORY fails on a symbolic link: none is followed.
    const int next = openat(directory, components[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    if (directory != AT_FDCWD) close(directory);
    if (next < 0) return refused(error);
    directory = next;
  }
  int descriptor;
  do {
    descriptor = openat(directory, components.back().c_str(), flags | O_NOFOLLOW, mode);
  } while (descriptor < 0 && errno == EINTR);
  const int error = errno;
  if (directory != AT_FDCWD) close(directory);
  errno = error;
  return descriptor;
}

void use_openat2(bool use) { openat2_in_use = use; }

int open_beneath(const char* path, int flags, mode_t mode) {
#if defined(__linux__) && defined(SYS_openat2)
  if (!openat2_in_use) return open_beneath_by_walk(path, flags, mode);
  open_how how{};
  how.flags = static_cast<unsigned long long>(flags);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;  // openat2 takes a mode only with O_CREAT
  // Magic links (/proc/self/fd/N and the like) lead wherever their file is.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long descriptor;
  do {
    descriptor = syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how);
  } while (descriptor < 0 && (errno == EINTR || errno == EAGAIN));
  // ENOSYS: a kernel before 5.6, or a sandbox that filters the call.
  if (descriptor >= 0 || errno != ENOSYS) return static_cast<int>(descriptor);
#endif
  return open_beneath_by_walk(path, flags, mode);
}

}  // namespace slotio
