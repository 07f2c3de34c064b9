#include "file_calls.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <initializer_list>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#endif

namespace slotio {

PathKind path_kind(const char* path) {
  struct stat st {};
  if (stat(path, &st) != 0) return errno == ENOENT ? PathKind::MISSING : PathKind::OTHER;
  return S_ISREG(st.st_mode) ? PathKind::REGULAR : PathKind::OTHER;
}

#ifdef _WIN32

InterruptsHeld::InterruptsHeld() : saved_{} {}
InterruptsHeld::~InterruptsHeld() = default;

bool is_directory(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 && (st.st_mode & S_IFMT) == S_IFDIR;
}

void remove_unheld_file(const char* path) {
  // Refused with a sharing violation while any handle of a running slotio
  // (or anyone else) has the file open; deleted when this one closes.
  const HANDLE handle =
      CreateFileA(path, DELETE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
}

std::FILE* create_held_file(const char* path, CreateFailure& failure) {
  failure = CreateFailure::NONE;
  const HANDLE handle = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
      failure = CreateFailure::EXISTS;
    else if (error == ERROR_ACCESS_DENIED)
      failure = CreateFailure::NOT_PERMITTED;
    else
      failure = CreateFailure::OTHER;
    return nullptr;
  }
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (descriptor == -1) {
    CloseHandle(handle);
    DeleteFileA(path);
    return nullptr;
  }
  std::FILE* stream = _fdopen(descriptor, "wb");
  if (stream == nullptr) {
    _close(descriptor);
    DeleteFileA(path);
  }
  return stream;
}

std::string written_path(const std::string& path) { return path; }

bool may_write_over(const char* path) { return _access(path, 2) == 0 || errno == ENOENT; }

void take_permissions_of(const char*, std::FILE*) {}

bool replace_file(const char* from, const char* to) { return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0; }

void remove_file(const char* path) { DeleteFileA(path); }

#else

InterruptsHeld::InterruptsHeld() : saved_{} {
  static_assert(sizeof(sigset_t) <= sizeof saved_, "room for the signal mask");
  sigset_t interrupts;
  sigemptyset(&interrupts);
  for (const int signal_number : INTERRUPT_SIGNALS) sigaddset(&interrupts, signal_number);
  sigprocmask(SIG_BLOCK, &interrupts, reinterpret_cast<sigset_t*>(saved_));
}

InterruptsHeld::~InterruptsHeld() { sigprocmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(saved_), nullptr); }

namespace {

std::string directory_of(const char* path) {
  const char* const slash = std::strrchr(path, '/');
  if (slash == nullptr) return ".";
  if (slash == path) return "/";
  return std::string(path, slash);
}

CreateFailure failure_of(int error) {
  if (error == EEXIST) return CreateFailure::EXISTS;
  if (error == EACCES || error == EPERM) return CreateFailure::NOT_PERMITTED;
  return CreateFailure::OTHER;
}

// An unnamed file in the directory of `path`, locked, then linked to `path`:
// it is held before any other run can see it. -1 with `exists` when the name
// is taken; -1 without when the system offers no unnamed files there (the
// caller then creates the file by name).
int create_unnamed_then_link(const char* path, bool& exists) {
#ifdef O_TMPFILE
  const int descriptor = open(directory_of(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (descriptor < 0) return -1;
  char link_name[32];
  std::snprintf(link_name, sizeof link_name, "/proc/self/fd/%d", descriptor);
  if (flock(descriptor, LOCK_EX) == 0 && linkat(AT_FDCWD, link_name, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0)
    return descriptor;
  exists = errno == EEXIST;
  close(descriptor);
#else
  static_cast<void>(path);
  static_cast<void>(exists);
#endif
  return -1;
}

}  // namespace

bool is_directory(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

std::FILE* create_held_file(const char* path, CreateFailure& failure) {
  failure = CreateFailure::NONE;
  bool exists = false;
  int descriptor = create_unnamed_then_link(path, exists);
  if (exists) {
    failure = CreateFailure::EXISTS;
    return nullptr;
  }
  if (descriptor < 0) {
    descriptor = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor == -1) {
      failure = failure_of(errno);
      return nullptr;
    }
    // A run that looks for leftovers in the moment between the creation and
    // the lock may take this file for one and remove it; the commit's rename
    // then fails, and the run reports it.
    flock(descriptor, LOCK_EX);
  }
  std::FILE* stream = fdopen(descriptor, "wb");
  if (stream == nullptr) {
    close(descriptor);
    unlink(path);
  }
  return stream;
}

std::string written_path(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  char* const resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string target = resolved;
  std::free(resolved);
  return target;
}

bool may_write_over(const char* path) { return access(path, W_OK) == 0 || errno == ENOENT; }

void remove_unheld_file(const char* path) {
  // Any access mode serves for the lock; a leftover keeps the permission
  // bits of the file it was to replace, which may forbid one of them.
  int descriptor = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) descriptor = open(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return;
  struct stat held {
  }, named{};
  // The name must still be the file locked: another run may have removed
  // it and created a new one of that name meanwhile.
  if (fstat(descriptor, &held) == 0 && S_ISREG(held.st_mode) && flock(descriptor, LOCK_EX | LOCK_NB) == 0 &&
      lstat(path, &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
    unlink(path);
  close(descriptor);
}

void take_permissions_of(const char* path, std::FILE* stream) {
  struct stat info {};
  if (stat(path, &info) == 0) fchmod(fileno(stream), info.st_mode & 07777);
}

bool replace_file(const char* from, const char* to) { return std::rename(from, to) == 0; }

void remove_file(const char* path) { unlink(path); }

#endif

}  // namespace slotio
