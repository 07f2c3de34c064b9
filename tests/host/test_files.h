// Files for the command-line and upload tests, in a directory of their own
// that goes away with the test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class TestFiles {
 public:
  TestFiles();
  ~TestFiles();
  TestFiles(const TestFiles&) = delete;
  TestFiles& operator=(const TestFiles&) = delete;

  // Writes `bytes` to `name` in the directory; returns the full path.
  std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
  std::string path(const std::string& name) const { return (directory_ / name).string(); }

 private:
  std::filesystem::path directory_;
};

std::vector<std::uint8_t> read_file(const std::string& path);
// n bytes of a pattern that shows where each byte came from.
std::vector<std::uint8_t> pattern_bytes(std::size_t n);
