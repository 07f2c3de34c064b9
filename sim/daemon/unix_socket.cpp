/*
 * Prepares a private directory and opens either end of a Unix stream socket. Both socket functions
 * build the address with make_address first, and on success the caller owns the descriptor. A
 * failure fills error and closes what was opened.
 */
#include "unix_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tethrasim {

namespace {

bool make_address(const std::string& path, sockaddr_un& addr, std::string& error) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // The terminating zero must fit too: with Linux's 108-byte sun_path, 107 bytes is the longest
  // path accepted.
  if (path.size() >= sizeof addr.sun_path) {
    error = "socket path too long (" + std::to_string(path.size()) + " bytes): " + path;
    return false;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

std::string os_error(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

bool prepare_socket_dir(const std::string& dir, std::string& error) {
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      error = os_error("cannot look at " + dir);
      return false;
    }
    if (mkdir(dir.c_str(), 0700) != 0) {
      error = os_error("cannot create " + dir);
      return false;
    }
    // A fresh directory goes through the same checks below, so st must describe it.
    if (lstat(dir.c_str(), &st) != 0) {
      error = os_error("cannot look at " + dir);
      return false;
    }
  }
  if (!S_ISDIR(st.st_mode)) {
    error = dir + " is not a directory";
    return false;
  }
  if (st.st_uid != geteuid()) {
    error = dir + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    return false;
  }
  // 0750 & 077 leaves 050 and is refused; 0700 leaves 0.
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    error = dir + " is open to other users (mode " + mode + "); it must be 0700";
    return false;
  }
  return true;
}

int listen_unix(const std::string& path, std::string& error) {
  sockaddr_un addr;
  if (!make_address(path, addr, error)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = os_error("socket");
    return -1;
  }
  // bind fails while the name exists; a missing file is normal, so the result is ignored.
  unlink(path.c_str());
  // The socket is born 0600: no moment in which another user could connect.
  const mode_t old_mask = umask(0177);
  const int bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // The mask is process-wide, so it goes back at once, even when bind failed.
  umask(old_mask);
  if (bound != 0 || chmod(path.c_str(), 0600) != 0 || listen(fd, 8) != 0) {
    // Built before close, which may overwrite errno.
    error = os_error("cannot listen on " + path);
    close(fd);
    return -1;
  }
  return fd;
}

int connect_unix(const std::string& path, std::string& error) {
  sockaddr_un addr;
  if (!make_address(path, addr, error)) return -1;
  // Unlike the listener, this descriptor blocks in connect, reads and writes.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = os_error("socket");
    return -1;
  }
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    error = os_error("cannot connect to " + path);
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace tethrasim
