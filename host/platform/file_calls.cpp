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
#include <unistd.h>

#include <cerrno>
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

std::FILE* create_new_file(const char* path, bool& exists) {
  exists = false;
  const HANDLE handle = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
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
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupts, signal_number);
  sigprocmask(SIG_BLOCK, &interrupts, reinterpret_cast<sigset_t*>(saved_));
}

InterruptsHeld::~InterruptsHeld() { sigprocmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(saved_), nullptr); }

std::FILE* create_new_file(const char* path, bool& exists) {
  exists = false;
  const int descriptor = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor == -1) {
    exists = errno == EEXIST;
    return nullptr;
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

void take_permissions_of(const char* path, std::FILE* stream) {
  struct stat info {};
  if (stat(path, &info) == 0) fchmod(fileno(stream), info.st_mode & 07777);
}

bool replace_file(const char* from, const char* to) { return std::rename(from, to) == 0; }

void remove_file(const char* path) { unlink(path); }

#endif

}  // namespace slotio
