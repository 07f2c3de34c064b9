// Instructions the monitor spends per word in its serial loops, counted by the
// emulator over long CMD_WRITE_MEM (receive) and CMD_READ_MEM (send) data
// phases. The fixed cost of a command is taken out by also running it with no
// data. Printed, never asserted.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cable_link.h"
#include "simulator.h"
#include "simulator_transport.h"

namespace {

constexpr uint32_t CMD_READ_MEM = 0xFFFF0006;
constexpr uint32_t CMD_WRITE_MEM = 0xFFFF0007;
constexpr uint32_t WORDS = 16384;
constexpr uint32_t BUFFER = 0x02010000;

struct Bench {
  std::unique_ptr<tethrasim::Simulator> sim;
  std::unique_ptr<tethrasim::SimulatorTransport> transport;
  std::unique_ptr<monitor_test::CableLink> link;

  // Runs the target until it waits for the host again; the instructions it took.
  uint64_t run_until_waiting() {
    uint64_t executed = 0;
    while (sim->target_can_run()) executed += sim->run(1u << 20);
    return executed;
  }

  uint64_t receive(uint32_t address, uint32_t words) {
    link->send_record(CMD_WRITE_MEM, address, 4 * words, 0);
    if (words != 0) link->write_words(std::vector<uint32_t>(words, 0x5A5AA5A5));
    return run_until_waiting();
  }

  uint64_t send(uint32_t address, uint32_t words) {
    link->send_record(CMD_READ_MEM, address, 4 * words, 0);
    if (words != 0) {
      const uint8_t m[3] = {0x01, static_cast<uint8_t>(words), static_cast<uint8_t>(words >> 8)};
      sim->write_message(m, 3);
    }
    const uint64_t executed = run_until_waiting();
    std::vector<uint8_t> drain(4 * words);
    if (words != 0) sim->read(drain.data(), drain.size());
    return executed;
  }
};

}  // namespace

int main() {
  std::ifstream f(MONITOR_BIN, std::ios::binary);
  const std::vector<uint8_t> image{std::istreambuf_iterator<char>(f), {}};
  tethrasim::SimulatorConfig config;
  std::string error;
  if (image.empty() || !tethrasim::parse_cart_config("none", "none", false, "", "", config.cart, error)) {
    std::fprintf(stderr, "serial_loop_bench: cannot set up: %s\n", image.empty() ? "no monitor.bin" : error.c_str());
    return 1;
  }
  Bench b;
  b.sim = tethrasim::Simulator::create(config, error);
  if (!b.sim) {
    std::fprintf(stderr, "serial_loop_bench: %s\n", error.c_str());
    return 1;
  }
  b.transport = std::make_unique<tethrasim::SimulatorTransport>(*b.sim);
  b.link = std::make_unique<monitor_test::CableLink>(*b.transport);
  if (!b.link->upload(image)) {
    std::fprintf(stderr, "serial_loop_bench: the upload failed\n");
    return 1;
  }
  b.run_until_waiting();

  struct Row {
    const char* what;
    uint64_t with_data, without;
  };
  const Row rows[] = {
      {"serial_receive (CMD_WRITE_MEM, even address)", b.receive(BUFFER, WORDS), b.receive(BUFFER, 0)},
      {"serial_send    (CMD_READ_MEM, even address) ", b.send(BUFFER, WORDS), b.send(BUFFER, 0)},
      {"bytewise receive (CMD_WRITE_MEM, odd address)", b.receive(BUFFER + 1, WORDS), b.receive(BUFFER + 1, 0)},
      {"bytewise send    (CMD_READ_MEM, odd address) ", b.send(BUFFER + 1, WORDS), b.send(BUFFER + 1, 0)},
  };
  std::printf("monitor serial loops, %u words each, instructions per word (emulator count):\n", WORDS);
  for (const Row& r : rows) std::printf("  %s  %6.2f\n", r.what, static_cast<double>(r.with_data - r.without) / WORDS);
  return 0;
}
