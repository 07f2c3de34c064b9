// What a chip model reports about writes it ignores or sequences it refuses.
// A programming run can produce millions of such events, so each chip reports
// only its first few and then says that it stays quiet.
#pragma once

#include <cstdint>
#include <string>

#include "sim_base.h"

namespace tethrasim {

std::string chip_hex(uint32_t value, int digits);  // "0x" and upper-case digits

class ChipLog {
 public:
  ChipLog(std::string chip, LogSink sink) : chip_(std::move(chip)), sink_(std::move(sink)) {}
  void note(const std::string& message);
  uint64_t events() const { return events_; }

 private:
  static constexpr uint64_t LOG_QUIET_AFTER = 16;
  std::string chip_;
  LogSink sink_;
  uint64_t events_ = 0;
};

}  // namespace tethrasim
