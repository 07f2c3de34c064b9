// What the cartridge bus saw: every write (and, on request, every read), with
// counters per region. Tests inspect it in memory; the daemon streams it to a file.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tethrasim {

enum class BusRegion : uint8_t { ROM_WS0, ROM_WS1, ROM_WS2, EEPROM, SAVE, COUNT };

const char* bus_region_name(BusRegion region);

struct BusAccess {
  uint64_t cycle;    // the cartridge clock when the access happened
  uint32_t address;  // the target's bus address (0x08000000..0x0FFFFFFF)
  uint32_t value;
  uint8_t width;  // 8, 16 or 32
  bool write;
  BusRegion region;
};

struct BusCounters {
  std::array<uint64_t, static_cast<size_t>(BusRegion::COUNT)> reads{};
  std::array<uint64_t, static_cast<size_t>(BusRegion::COUNT)> writes{};
  uint64_t reads_in(BusRegion r) const { return reads[static_cast<size_t>(r)]; }
  uint64_t writes_in(BusRegion r) const { return writes[static_cast<size_t>(r)]; }
};

class BusTrace {
 public:
  BusTrace() = default;
  BusTrace(const BusTrace&) = delete;
  BusTrace& operator=(const BusTrace&) = delete;
  ~BusTrace();

  // Keeping accesses in memory is off by default: a full ROM programming run
  // makes millions of them. Counters are always kept.
  void keep_in_memory(bool keep) { keep_ = keep; }
  void include_reads(bool include) { reads_ = include; }
  bool includes_reads() const { return reads_; }

  // Streams every recorded access as one text line; false (and `error`) when
  // the file cannot be opened.
  bool open_file(const std::string& path, std::string& error);
  void close_file();

  void record(const BusAccess& access);

  const std::vector<BusAccess>& accesses() const { return accesses_; }
  const BusCounters& counters() const { return counters_; }
  void clear();

  static std::string format(const BusAccess& access);

 private:
  bool keep_ = false;
  bool reads_ = false;
  std::FILE* file_ = nullptr;
  std::vector<BusAccess> accesses_;
  BusCounters counters_;
};

}  // namespace tethrasim
