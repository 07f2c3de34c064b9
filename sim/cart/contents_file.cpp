/*
 * Moves a device's contents, held as a list of byte spans, between memory and one file that is
 * their plain concatenation in list order. Loading and writing first resolve symbolic links, so
 * the temporary file lands beside the real file and the rename stays within one directory. Writing
 * builds the whole new file, syncs it and then renames it over the old one, so a failure before
 * the rename leaves the old file as it was. Saving adds further places to try when that write
 * fails.
 */
#include "cart/contents_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace tethrasim {

namespace {

uint64_t total_size(const std::vector<std::span<uint8_t>>& parts) {
  uint64_t total = 0;
  for (auto p : parts) total += p.size();
  return total;
}

std::string directory_of(const std::string& path) {
  // With no slash the file is in the current directory; "/a" gives "/", since cutting at slash 0
  // would leave an empty string.
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A new file beside `path`, opened for writing; -1 with errno when the
// directory takes none.
int create_beside(const std::string& path, std::string& temp) {
  temp = path + ".tmp" + std::to_string(getpid());
  unlink(temp.c_str());  // one a crashed daemon of the same pid left
  return open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

bool write_all(int fd, const std::vector<std::span<uint8_t>>& parts) {
  for (auto p : parts) {
    const uint8_t* at = p.data();
    std::size_t left = p.size();
    while (left > 0) {
      // write may take only part of the span, so the loop advances by what was taken and retries
      // when a signal interrupts it.
      const ssize_t n = write(fd, at, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      at += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  return true;
}

}  // namespace

std::string contents_file_target(const std::string& path) {
  std::string at = path;
  // The limit ends a circle of links; the path reached by then is returned as it stands.
  for (int links = 0; links < 40; ++links) {
    struct stat st {};
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    char target[PATH_MAX];
    const ssize_t n = readlink(at.c_str(), target, sizeof target - 1);
    if (n <= 0) return at;
    target[n] = '\0';
    // A relative target counts from the link's own directory: /a/s pointing to ../b/x becomes
    // /a/../b/x.
    at = target[0] == '/' ? std::string(target) : directory_of(at) + "/" + target;
  }
  return at;
}

bool load_contents_file(const std::string& path, const std::vector<std::span<uint8_t>>& parts,
                        const std::string& device, bool written_back, std::string& error) {
  const std::string real = contents_file_target(path);
  if (written_back) {
    std::string probe;
    // Creates and removes an empty file, so an unusable directory shows now and not at the first
    // write-back.
    const int fd = create_beside(real, probe);
    if (fd < 0) {
      error = path + ": its directory " + directory_of(real) + " takes no new file (" + std::strerror(errno) +
              "), so the contents could never be written back";
      return false;
    }
    close(fd);
    unlink(probe.c_str());
  }
  struct stat st {};
  if (stat(real.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      error = path + ": " + std::strerror(errno);
      return false;
    }
    return write_contents_file(path, parts, error);
  }
  if (!S_ISREG(st.st_mode)) {
    error = path + ": not a regular file";
    return false;
  }
  uint64_t want = total_size(parts);
  if (static_cast<uint64_t>(st.st_size) != want) {
    error = path + ": size " + std::to_string(st.st_size) + " bytes does not fit " + device + " (" +
            std::to_string(want) + " bytes)";
    return false;
  }
  std::FILE* f = std::fopen(real.c_str(), "rb");
  if (!f) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = true;
  // Once a part falls short the rest are not read, but the parts before it have already been
  // overwritten.
  for (auto p : parts) ok = ok && std::fread(p.data(), 1, p.size(), f) == p.size();
  std::fclose(f);
  if (!ok) error = path + ": short read";
  return ok;
}

bool write_contents_file(const std::string& path, const std::vector<std::span<uint8_t>>& parts, std::string& error) {
  const std::string real = contents_file_target(path);
  struct stat st {};
  const bool exists = stat(real.c_str(), &st) == 0;
  std::string temp;
  const int fd = create_beside(real, temp);
  if (fd < 0) {
    error = path + ": cannot write: " + std::strerror(errno);
    return false;
  }
  // The temporary file starts with mode 0600, so an existing file's mode is copied first. The sync
  // comes before the rename, so the name does not point at data still unwritten after a crash.
  bool ok = (!exists || fchmod(fd, st.st_mode & 07777) == 0) && write_all(fd, parts) && fsync(fd) == 0;
  int saved_errno = errno;
  ok = close(fd) == 0 && ok;
  if (ok && std::rename(temp.c_str(), real.c_str()) == 0) return true;
  if (ok) saved_errno = errno;
  error = path + ": cannot write: " + std::strerror(saved_errno);
  unlink(temp.c_str());
  return false;
}

bool save_contents_file(const std::string& path, const std::vector<std::span<uint8_t>>& parts,
                        const std::string& fallback_dir, std::string& error) {
  if (write_contents_file(path, parts, error)) return true;
  const std::string why = error;
  std::vector<std::string> places{path + ".unsaved"};
  if (!fallback_dir.empty()) places.push_back(fallback_dir + "/" + base_name(path) + ".unsaved");
  for (const std::string& kept : places) {
    std::string ignored;
    if (write_contents_file(kept, parts, ignored)) {
      error = why + "; its contents are kept in " + kept;
      // Still false when a copy was kept: the named file itself was not written.
      return false;
    }
  }
  error = why + "; its contents could not be kept anywhere";
  return false;
}

}  // namespace tethrasim
