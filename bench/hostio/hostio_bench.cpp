// The host I/O service's throughput for 1 MB reads and writes by a target
// program: virtual time against the link's time, and wall time against the
// hardware's (which the link bounds). In process (slotio's driver straight onto
// the simulator) and through the binaries (slotio and a tethra-sim daemon).
// Prints figures only.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <streambuf>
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

constexpr double CPU_HZ = 16777216;           // the target's clock
constexpr double LINK_BITS_PER_SECOND = 2e6;  // 32 bits a word
constexpr double WORDS_PER_MEGABYTE = 1048576 / 4;
// 262,144 words of 32 bits at 2 Mbit/s take 4.194 s per MB.
constexpr double LINK_SECONDS_PER_MEGABYTE = WORDS_PER_MEGABYTE * 32 / LINK_BITS_PER_SECOND;

// Wall time counts from the sink's t0, CPU time is the whole process's and virtual time is the
// simulator clock's reading, so it is the difference between two marks that counts.
struct Mark {
  std::string line;
  double virtual_seconds;
  double wall_seconds;
  double cpu_seconds;
};

// The program's lines, each with the time it came at.
class MarkingOutput : public std::streambuf {
 public:
  MarkingOutput(const tethrasim::Simulator* sim, Clock::time_point t0) : sim_(sim), t0_(t0) {}
  std::vector<Mark> marks;

 protected:
  // No put area is ever set, so the base class hands over characters one at a time here, and a
  // line gets its times the moment its newline arrives. Text without a closing newline never
  // becomes a mark.
  int overflow(int c) override {
    if (c == '\n') {
      const double virtual_seconds = sim_ ? static_cast<double>(sim_cycles()) / CPU_HZ : 0;
      marks.push_back(
          {line_, virtual_seconds, std::chrono::duration<double>(Clock::now() - t0_).count(), own_cpu_seconds()});
      line_.clear();
    } else if (c != EOF) {
      line_.push_back(static_cast<char>(c));
    }
    return c;
  }

 private:
  uint64_t sim_cycles() const { return const_cast<tethrasim::Simulator*>(sim_)->cartridge().clock().now(); }
  const tethrasim::Simulator* sim_;
  Clock::time_point t0_;
  std::string line_;
};

// Matches only at the start of a line and returns the first hit, or null. The pointer goes into
// the vector, so it holds only while no mark is added.
const Mark* find_mark(const std::vector<Mark>& marks, const std::string& start) {
  for (const Mark& m : marks)
    if (m.line.rfind(start, 0) == 0) return &m;
  return nullptr;
}

// Three marks bound two phases: the line that ends the reads also starts the writes. Example: 4 MB
// read in 2 s of wall time is 0.5 s per MB, and 4.194 / 0.5 prints as 8.4 x faster.
void report(const char* how, const std::vector<Mark>& marks, int megabytes, bool with_virtual) {
  const Mark* start = find_mark(marks, "start");
  const Mark* read = find_mark(marks, "read ");
  const Mark* written = find_mark(marks, "written ");
  if (!start || !read || !written) {
    std::printf("%s: the program's lines did not come\n", how);
    return;
  }
  struct Phase {
    const char* name;
    const Mark* from;
    const Mark* to;
  };
  std::printf("%s, %d x 1 MB each way:\n", how, megabytes);
  for (const Phase& p :
       {Phase{"reads (host -> target)", start, read}, Phase{"writes (target -> host)", read, written}}) {
    const double wall = (p.to->wall_seconds - p.from->wall_seconds) / megabytes;
    std::printf("  %-24s wall %.3f s per MB: %.1f x faster than the hardware's %.3f s", p.name, wall,
                LINK_SECONDS_PER_MEGABYTE / wall, LINK_SECONDS_PER_MEGABYTE);
    // The binaries' run leaves this out: its marks hold no virtual time, and this process's CPU
    // time would not cover the daemon's work.
    if (with_virtual) {
      const double virtual_seconds = (p.to->virtual_seconds - p.from->virtual_seconds) / megabytes;
      std::printf("; virtual %.3f s per MB: %.3f x the link's time; CPU %.3f s per MB", virtual_seconds,
                  virtual_seconds / LINK_SECONDS_PER_MEGABYTE, (p.to->cpu_seconds - p.from->cpu_seconds) / megabytes);
    }
    std::printf("\n");
  }
}

void no_wait(unsigned) {}

void bench_in_process(int megabytes) {
  tethrasim::SimulatorConfig config;
  std::string error;
  if (!tethrasim::parse_cart_config("none", "none", false, "", "", config.cart, error)) return;
  auto sim = tethrasim::Simulator::create(config, error);
  if (!sim) {
    std::printf("in process: %s\n", error.c_str());
    return;
  }
  tethrasim::SimulatorTransport cable(*sim);
  // The driver's pauses become no-ops for the run, so they add no wall time; the former function
  // goes back in afterwards.
  const slotio::SleepFunction real = slotio::set_sleep_function(no_wait);
  MarkingOutput marking(sim.get(), Clock::now());
  std::ostream out(&marking);
  const int status = slotio::run({STREAM_PROGRAM}, cable, out, slotio::DriverOptions{});
  slotio::set_sleep_function(real);
  if (status != 0) std::printf("in process: slotio ended with %d\n", status);
  report("in process (slotio's driver straight onto the simulator)", marking.marks, megabytes, true);
}

void bench_binaries(const std::string& root, int megabytes) {
  const std::string dir = root + "/tethra";
  const std::string sim = std::string(TETHRA_SIM) + " ";
  if (std::system((sim + "start --rom none --save none --dir " + dir).c_str()) != 0) return;
  MarkingOutput marking(nullptr, Clock::now());
  // slotio gets root as its XDG_RUNTIME_DIR, and the daemon was started in the tethra directory
  // below it; the two paths have to agree.
  const std::string command = "XDG_RUNTIME_DIR='" + root + "' " + SLOTIO + " '" + STREAM_PROGRAM + "'";
  if (FILE* slotio = popen(command.c_str(), "r")) {
    int c;
    while ((c = std::fgetc(slotio)) != EOF) marking.sputc(static_cast<char>(c));
    // Waits for slotio to end, so the daemon is not stopped under it.
    pclose(slotio);
  }
  std::system((sim + "stop --dir " + dir).c_str());
  report("through slotio and tethra-sim (wall time of the whole path)", marking.marks, megabytes, false);
}

}  // namespace

int main(int argc, char** argv) {
  const int megabytes = argc > 1 ? std::atoi(argv[1]) : 4;
  // The target program prints its count in two digits, hence 99. atoi turns text that is no number
  // into 0, which is refused here too.
  if (megabytes < 1 || megabytes > 99) {
    std::fprintf(stderr, "usage: hostio_bench [megabytes 1-99]\n");
    return 2;
  }
  char tmpl[] = "/tmp/tethra-hostio-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const std::string root = tmpl;
  // The program names its files relative to where slotio runs.
  if (chdir(root.c_str()) != 0) return 1;
  {
    // The inner block closes the file, and so flushes it, before a benchmark opens it. Its size is
    // a whole number of megabytes because the target counts one for each request that returns
    // data.
    std::ofstream in("bench_in.bin", std::ios::binary);
    const std::vector<char> megabyte(1048576, 'x');
    for (int m = 0; m < megabytes; ++m) in.write(megabyte.data(), static_cast<std::streamsize>(megabyte.size()));
  }
  bench_in_process(megabytes);
  bench_binaries(root, megabytes);
  std::printf("link: 2 Mbit/s, %.3f s per MB; targets: virtual within 1.05 x, wall at least 20 x faster\n",
              LINK_SECONDS_PER_MEGABYTE);
  std::system(("rm -rf '" + root + "'").c_str());
  return 0;
}
