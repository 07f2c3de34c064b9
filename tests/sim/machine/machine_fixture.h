// Loads an assembled ARM fixture and boots it in a machine, as the cable would.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cart/cartridge.h"
#include "machine/machine.h"

namespace tethrasim::test {

inline std::vector<uint8_t> load_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "missing " << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<uint8_t> load_fixture(const std::string& name) {
  return load_file(std::string(MACHINE_FIXTURE_DIR) + "/machine_fixture_" + name + ".bin");
}

struct BootedMachine {
  Cartridge cart;
  Machine machine{cart};

  explicit BootedMachine(const std::string& fixture) {
    auto image = load_fixture(fixture);
    machine.boot(image.data(), image.size());
  }

  // Runs until the target stops or waits on the serial port; the budget is a hang guard.
  RunResult run_until_idle(uint64_t budget = 10'000'000) {
    uint64_t spent = 0;
    for (;;) {
      RunOutcome o = machine.run(100'000);
      spent += o.executed;
      if (o.result != RunResult::BUDGET_SPENT) return o.result;
      if (spent > budget) {
        ADD_FAILURE() << "target still running after " << spent << " instructions";
        return o.result;
      }
    }
  }
};

}  // namespace tethrasim::test
