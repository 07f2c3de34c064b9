// FW of a blank flash, FR, FW of a used flash and FR again, on the default
// cartridge (a 32 MB buffered pair), with slotio's driver straight onto an
// in-process simulator at time scale 1. The run is deterministic: nothing
// but the instructions decides when the host's words arrive, so the virtual
// cycles of each operation are exact figures to compare before and after a
// change that must not move the clock. Wall and CPU time show the
// simulator's own speed without the sockets (rom_bench measures the whole
// path through the daemon).
//
//   sim_speed_bench [MEGABYTES]   (1 to 32; smaller sizes are for profiling)
//
// Figures for 32 MB, Release, each run pinned to one core of the 15-core
// machine (taskset), with 4ef08b1's monitor; docs/ARCHITECTURE.md ("Wall
// time") says where the time goes:
//   one run alone:     FW blank 29.8 s, FR 3.9 s, FW used 29.2 s, FR again 3.9 s
//   four runs at once, two of them the monitor and simulator of f253eb9
//   (before the programming loop received data while the chips worked):
//     4ef08b1: FW blank 32.7-35.5 s, FW used 28.6-28.9 s, FR 3.9-4.4 s
//     f253eb9: FW blank 16.0-17.5 s, FW used 14.9-15.0 s, FR 4.4-5.5 s
//   virtual cycles (4ef08b1): FW blank 2987348077, FR 2325212828,
//   FW used 5093394535
//   30cf4f8's monitor (the units overlap the link), two runs at once on a
//   machine that other builds loaded: FW blank 36.5-38.6 s, FR 4.7-8.5 s,
//   FW used 36.0 s; virtual cycles FW blank 2577287496, FR 2325183269,
//   FW used 4604016901
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cart/cart_config.h"
#include "driver.h"
#include "own_cpu_seconds.h"
#include "pause.h"
#include "simulator.h"
#include "simulator_transport.h"

namespace {

using Clock = std::chrono::steady_clock;

void no_wait(unsigned) {}

std::vector<uint8_t> random_bytes(std::size_t n, unsigned seed) {
  std::vector<uint8_t> bytes(n);
  std::mt19937 random(seed);
  for (std::size_t k = 0; k + 4 <= n; k += 4) {
    const uint32_t w = random();
    for (int b = 0; b < 4; ++b) bytes[k + b] = static_cast<uint8_t>(w >> (8 * b));
  }
  return bytes;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

struct Step {
  int status;
  double wall, cpu;
  uint64_t cycles;
};

Step run_slotio(tethrasim::Simulator& sim, const std::vector<std::string>& arguments) {
  tethrasim::SimulatorTransport cable(sim);
  std::ostringstream out;
  const uint64_t c0 = sim.cartridge().clock().now();
  const double cpu0 = own_cpu_seconds();
  const auto t0 = Clock::now();
  const int status = slotio::run(arguments, cable, out, slotio::DriverOptions{});
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  if (status != 0) std::printf("slotio %s ended with %d:\n%s\n", arguments[0].c_str(), status, out.str().c_str());
  return {status, wall, own_cpu_seconds() - cpu0, sim.cartridge().clock().now() - c0};
}

void report(const char* what, const Step& s) {
  std::printf("%-22s wall %7.2f s  CPU %7.2f s  virtual %12llu cycles (%.3f s)\n", what, s.wall, s.cpu,
              static_cast<unsigned long long>(s.cycles), s.cycles / 16777216.0);
}

}  // namespace

int main(int argc, char** argv) {
  const int megabytes = argc > 1 ? std::atoi(argv[1]) : 32;
  if (megabytes < 1 || megabytes > 32) {
    std::fprintf(stderr, "usage: sim_speed_bench [MEGABYTES, 1 to 32]\n");
    return 2;
  }
  const std::size_t bytes = std::size_t(megabytes) << 20;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("sim-speed-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string first = (dir / "first.bin").string(), second = (dir / "second.bin").string();
  const std::string back = (dir / "back.bin").string(), back2 = (dir / "back2.bin").string();
  write_file(first, random_bytes(bytes, 1));
  write_file(second, random_bytes(bytes, 2));

  tethrasim::SimulatorConfig config;
  std::string error;
  if (!tethrasim::parse_cart_config("buffered-pair:0018", "none", false, "", "", config.cart, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  auto sim = tethrasim::Simulator::create(config, error);
  if (!sim) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const slotio::SleepFunction real = slotio::set_sleep_function(no_wait);
  const std::string size = std::to_string(megabytes) + "m";
  std::printf("%d MB of a buffered pair (buffered-pair:0018), in process, time scale 1\n", megabytes);
  report("upload and identify", run_slotio(*sim, {"fr", (dir / "warm.bin").string(), "0", "4"}));
  const Step fw_blank = run_slotio(*sim, {"fw", first});
  report("FW, blank flash", fw_blank);
  const Step fr = run_slotio(*sim, {"fr", back, "0", size});
  report("FR", fr);
  const Step fw_used = run_slotio(*sim, {"fw", second});
  report("FW, every block used", fw_used);
  const Step fr2 = run_slotio(*sim, {"fr", back2, "0", size});
  report("FR again", fr2);
  slotio::set_sleep_function(real);
  const bool same = read_file(first) == read_file(back) && read_file(second) == read_file(back2);
  std::printf("read back equal to what was written: %s\n", same ? "yes" : "NO");
  std::printf("ROM map: %llu promotions, %llu demotions\n",
              static_cast<unsigned long long>(sim->machine().rom_mapping().promotions()),
              static_cast<unsigned long long>(sim->machine().rom_mapping().demotions()));
  std::filesystem::remove_all(dir);
  return same && fw_blank.status == 0 && fr.status == 0 && fw_used.status == 0 && fr2.status == 0 ? 0 : 1;
}
