// The host tool's cable transport, straight onto an in-process Simulator:
// lets tests run the host's operations against the real monitor image.
#pragma once

#include "simulator.h"
#include "transport.h"  // host/: slotio::Transport

namespace tethrasim {

class SimulatorTransport : public slotio::Transport {
 public:
  explicit SimulatorTransport(Simulator& sim, uint64_t read_budget = Simulator::DEFAULT_READ_BUDGET)
      : sim_(sim), read_budget_(read_budget) {}

  bool open() override { return true; }
  bool write(int pipe, const void* data, std::size_t n) override {
    if (pipe == 0) return sim_.write_message(data, n);
    if (pipe == 2) return sim_.write_data(data, n, read_budget_);
    return false;
  }
  bool read(int pipe, void* data, std::size_t n) override { return pipe == 1 && sim_.read(data, n, read_budget_); }

 private:
  Simulator& sim_;
  uint64_t read_budget_;
};

}  // namespace tethrasim
