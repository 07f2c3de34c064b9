// Shared by the chip model tests: a clock with short busy periods, and a way
// to let them pass.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim_base.h"

namespace tethrasim::test {

struct ChipBench {
  VirtualClock clock;
  std::vector<std::string> logged;
  ChipBench() { clock.set_time_scale(0.001); }
  LogSink sink() {
    return [this](const std::string& m) { logged.push_back(m); };
  }
  // Longer than any scaled busy period of the models (5 s at scale 0.001).
  void wait_out() { clock.advance(100'000'000); }
};

}  // namespace tethrasim::test
