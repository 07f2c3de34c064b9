#include "cart/contents_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tethrasim {

namespace {
uint64_t total_size(const std::vector<std::span<uint8_t>>& parts) {
  uint64_t total = 0;
  for (auto p : parts) total += p.size();
  return total;
}
}  // namespace

bool load_contents_file(const std::string& path, const std::vector<std::span<uint8_t>>& parts,
                        const std::string& device, std::string& error) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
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
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = true;
  for (auto p : parts) ok = ok && std::fread(p.data(), 1, p.size(), f) == p.size();
  std::fclose(f);
  if (!ok) error = path + ": short read";
  return ok;
}

bool write_contents_file(const std::string& path, const std::vector<std::span<uint8_t>>& parts, std::string& error) {
  std::string temp = path + ".tmp" + std::to_string(getpid());
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) {
    error = temp + ": " + std::strerror(errno);
    return false;
  }
  bool ok = true;
  for (auto p : parts) ok = ok && std::fwrite(p.data(), 1, p.size(), f) == p.size();
  ok = ok && std::fflush(f) == 0 && fsync(fileno(f)) == 0;
  ok = (std::fclose(f) == 0) && ok;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    error = path + ": cannot write: " + std::strerror(errno);
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace tethrasim
