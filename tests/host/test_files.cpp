/*
 * Gives each test object a scratch directory, emptied on construction and deleted on destruction,
 * and makes and reads back the bytes kept there.
 */
#include "test_files.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>

namespace {
std::atomic<unsigned> next_directory{0};
}

TestFiles::TestFiles() {
  // The process id separates test programs running at once, the counter objects within one.
  directory_ = std::filesystem::temp_directory_path() /
               ("slotio-host-test-" + std::to_string(getpid()) + "-" + std::to_string(next_directory++));
  std::filesystem::remove_all(directory_);
  std::filesystem::create_directories(directory_);
}

TestFiles::~TestFiles() {
  // With an error_code a failed removal does not throw out of the destructor, which would end the
  // program.
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

std::string TestFiles::write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
  const std::string full = path(name);
  std::ofstream file(full, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return full;
}

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> pattern_bytes(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  // Without the i >> 8 term the pattern would repeat every 256 bytes; with it byte 0 is 1 and byte
  // 256 is 2.
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + (i >> 8) + 1);
  return bytes;
}
