// Instructions the monitor spends per word in its serial loops, counted by the
// emulator over long CMD_WRITE_MEM (receive) and CMD_READ_MEM (send) data
// phases, and the virtual cycles per word against the link's 268 (what the
// target adds between one word's end and the next word's start shows as the
// excess). The fixed cost of a command is taken out by also running it with no
// data. The same with strict alignment shows what the tests' strict mode
// costs per word. Printed, never asserted.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cable_link.h"
#include "own_cpu_seconds.h"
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

// The four loops in a fresh simulator; `strict`: with the strict alignment
// checks that the tests run with (same instructions, dearer accesses).
bool run_loops(const std::vector<uint8_t>& image, bool strict) {
  tethrasim::SimulatorConfig config;
  config.strict_alignment = strict;
  std::string error;
  if (!tethrasim::parse_cart_config("none", "none", false, "", "", config.cart, error)) {
    std::fprintf(stderr, "serial_loop_bench: cannot set up: %s\n", error.c_str());
    return false;
  }
  Bench b;
  b.sim = tethrasim::Simulator::create(config, error);
  if (!b.sim) {
    std::fprintf(stderr, "serial_loop_bench: %s\n", error.c_str());
    return false;
  }
  b.transport = std::make_unique<tethrasim::SimulatorTransport>(*b.sim);
  b.link = std::make_unique<monitor_test::CableLink>(*b.transport);
  if (!b.link->upload(image)) {
    std::fprintf(stderr, "serial_loop_bench: the upload failed\n");
    return false;
  }
  b.run_until_waiting();

  struct Row {
    const char* what;
    uint32_t address;
    bool receive;
  };
  const Row rows[] = {
      {"serial_receive (CMD_WRITE_MEM, even address)", BUFFER, true},
      {"serial_send    (CMD_READ_MEM, even address) ", BUFFER, false},
      {"bytewise receive (CMD_WRITE_MEM, odd address)", BUFFER + 1, true},
      {"bytewise send    (CMD_READ_MEM, odd address) ", BUFFER + 1, false},
  };
  std::printf(
      "monitor serial loops%s, %u words each: instructions per word (emulator count), virtual cycles per word (the "
      "link: 268), CPU ns per word:\n",
              strict ? ", strict alignment" : "", WORDS);
  for (const Row& r : rows) {
    auto once = [&](uint32_t words) { return r.receive ? b.receive(r.address, words) : b.send(r.address, words); };
    const tethrasim::VirtualClock& clock = b.sim->cartridge().clock();
    const double c0 = own_cpu_seconds();
    const uint64_t v0 = clock.now();
    const uint64_t with_data = once(WORDS);
    const double c1 = own_cpu_seconds();
    const uint64_t v1 = clock.now();
    const uint64_t without = once(0);
    const double c2 = own_cpu_seconds();
    const uint64_t v2 = clock.now();
    std::printf("  %s  %6.2f  %7.2f  %8.1f\n", r.what, static_cast<double>(with_data - without) / WORDS,
                (static_cast<double>(v1 - v0) - static_cast<double>(v2 - v1)) / WORDS,
                ((c1 - c0) - (c2 - c1)) * 1e9 / WORDS);
  }
  if (b.sim->machine().misaligned_accesses() != 0)
    std::printf("  stopped: %s\n", b.sim->machine().stop_reason().c_str());
  return true;
}

}  // namespace

int main() {
  std::ifstream f(MONITOR_BIN, std::ios::binary);
  const std::vector<uint8_t> image{std::istreambuf_iterator<char>(f), {}};
  if (image.empty()) {
    std::fprintf(stderr, "serial_loop_bench: no monitor.bin\n");
    return 1;
  }
  return run_loops(image, false) && run_loops(image, true) ? 0 : 1;
}
