/*
 * Counts cartridge bus accesses per region and passes them on to a list in memory, a text file, or
 * both. Each access enters through record(), which counts first and filters afterwards. The file
 * handle is null whenever no file is open, and record() and close_file() rely on that.
 */
#include "cart/bus_trace.h"

#include <cerrno>
#include <cstring>

namespace tethrasim {

const char* bus_region_name(BusRegion region) {
  switch (region) {
    case BusRegion::ROM_WS0:
      return "rom0";
    case BusRegion::ROM_WS1:
      return "rom1";
    case BusRegion::ROM_WS2:
      return "rom2";
    case BusRegion::EEPROM:
      return "eeprom";
    case BusRegion::SAVE:
      return "save";
    case BusRegion::COUNT:
      break;
  }
  return "?";
}

BusTrace::~BusTrace() { close_file(); }

bool BusTrace::open_file(const std::string& path, std::string& error) {
  // Closes an earlier trace first, so its handle is not leaked; a failed open therefore leaves no
  // file streaming.
  close_file();
  file_ = std::fopen(path.c_str(), "w");
  if (!file_) {
    error = "cannot open trace file " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void BusTrace::close_file() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

void BusTrace::record(const BusAccess& access) {
  auto region = static_cast<size_t>(access.region);
  if (access.write) {
    counters_.writes[region]++;
  } else {
    counters_.reads[region]++;
    // An unwanted read has been counted by now but reaches neither the list nor the file.
    if (!reads_) return;
  }
  if (keep_) accesses_.push_back(access);
  if (file_) std::fprintf(file_, "%s\n", format(access).c_str());
}

// The open file and the keep and read settings stay as they are.
void BusTrace::clear() {
  accesses_.clear();
  counters_ = BusCounters{};
}

std::string BusTrace::format(const BusAccess& a) {
  char line[96];
  // Value digits follow the width: a 16-bit write of 0xA9 prints W16 and 0x00A9.
  std::snprintf(line, sizeof line, "%llu %c%u 0x%08X 0x%0*X %s", static_cast<unsigned long long>(a.cycle),
                a.write ? 'W' : 'R', a.width, a.address, a.width / 4, a.value, bus_region_name(a.region));
  return line;
}

}  // namespace tethrasim
