// Words through the whole virtual path: client -> socket -> cable -> serial
// port -> the echo fixture on the target -> back. Prints figures only.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cart/cart_config.h"
#include "own_cpu_seconds.h"
#include "simulator.h"
#include "wire_client.h"

namespace {

// The count also has to fit the 16-bit field of the cable messages, which goes low byte first:
// 16,384 is 0x4000, sent as 00 40.
constexpr uint32_t BLOCK_WORDS = 16384;             // fits the fixture's 49,152-word store
constexpr double LINK_WORDS_PER_SECOND = 2e6 / 32;  // docs/HARDWARE.md: 2 Mbit/s
constexpr double BAR = 20 * LINK_WORDS_PER_SECOND;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// utime + stime of a process, in seconds.
double cpu_seconds(pid_t pid) {
  std::istringstream stat(read_file("/proc/" + std::to_string(pid) + "/stat"));
  std::string field;
  // Fields 14 and 15; the command name (field 2) has no spaces here.
  unsigned long utime = 0, stime = 0;
  // Reads by whitespace up to field 15. If the process's file cannot be read, the loop ends at
  // once and both counts stay 0.
  for (int i = 1; i <= 15 && stat >> field; ++i) {
    if (i == 14) utime = std::stoul(field);
    if (i == 15) stime = std::stoul(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Rounds up to whole words and leaves the padding zero: 10 bytes become 3 words, the last with two
// zero bytes at its end.
std::vector<uint32_t> image_words(const std::string& image) {
  std::vector<uint32_t> w((image.size() + 3) / 4);
  std::memcpy(w.data(), image.data(), image.size());
  return w;
}

// Seed and index both enter the word: with seed 3, word 0 is 3,668,339,987 and word 1 is 40,503
// more. The arithmetic wraps at 32 bits, sum included, so the sum can be compared with the one
// word that the target answers.
std::vector<uint8_t> pattern_bytes(uint32_t n, uint32_t seed, uint32_t& sum) {
  std::vector<uint8_t> bytes;
  bytes.reserve(n * 4);
  sum = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t w = seed * 2654435761u + i * 40503u;
    sum += w;
    WireClient::append_le32(bytes, w);
  }
  return bytes;
}

// The same exchange in-process: the target side alone, with no socket;
// `strict`: with the strict alignment checks that the tests run with.
void bench_in_process(const std::string& image, int rounds, bool strict) {
  tethrasim::SimulatorConfig config;
  config.strict_alignment = strict;
  std::string error;
  if (!tethrasim::parse_cart_config("none", "none", false, "", "", config.cart, error)) return;
  auto sim = tethrasim::Simulator::create(config, error);
  if (!sim) {
    std::printf("in-process: %s\n", error.c_str());
    return;
  }
  auto msg = [&](std::vector<uint8_t> m) { sim->write_message(m.data(), m.size()); };
  // Sends 0x02 and the word count, low byte first, then the data: two words go out as 02 02 00 and
  // 8 bytes. The count field limits one call to 65,535 words.
  auto words = [&](const std::vector<uint32_t>& w) {
    msg({0x02, static_cast<uint8_t>(w.size()), static_cast<uint8_t>(w.size() >> 8)});
    sim->write_data(w.data(), w.size() * 4);
  };
  uint8_t ack[4];
  // Bit 7 of the second byte marks a write of register i; the read below sends the bare index. The
  // 4 bytes of answer are taken off at once, so that later reads start at their own data.
  auto reg_write = [&](uint8_t i, uint32_t v) {
    std::vector<uint8_t> m = {0x03, static_cast<uint8_t>(0x80 + i)};
    WireClient::append_le32(m, v);
    msg(m);
    sim->read(ack, 4);
  };
  reg_write(2, 0x434E5953);
  msg({0x03, 0x02});
  sim->read(ack, 4);
  reg_write(2, 0);
  // The size in bytes goes first, then the image rounded up to words; the socket run in main sends
  // the same sequence.
  words({static_cast<uint32_t>(image.size())});
  words(image_words(image));

  uint32_t sum = 0;
  const std::vector<uint8_t> block = pattern_bytes(BLOCK_WORDS, 7, sum);
  std::vector<uint8_t> back(BLOCK_WORDS * 4);
  double c0 = own_cpu_seconds();
  for (int r = 0; r < rounds; ++r) {
    // Command 1 hands over a block and gets one word back. Reading that word ends the round, so
    // the time includes the target's work on the block and not just the sending.
    words({1, BLOCK_WORDS});
    msg({0x02, static_cast<uint8_t>(BLOCK_WORDS), static_cast<uint8_t>(BLOCK_WORDS >> 8)});
    sim->write_data(block.data(), block.size());
    msg({0x01, 0x01, 0x00});
    sim->read(back.data(), 4);
  }
  const double in_s = own_cpu_seconds() - c0;
  c0 = own_cpu_seconds();
  bool same = true;
  for (int r = 0; r < rounds; ++r) {
    // Command 2 sends no data: what comes back is the block that the rounds above left on the
    // target, so the two loops cannot change places.
    words({2, BLOCK_WORDS});
    msg({0x01, static_cast<uint8_t>(BLOCK_WORDS), static_cast<uint8_t>(BLOCK_WORDS >> 8)});
    // The earlier result stands last so that the read happens in each round even after a mismatch;
    // put first, it would make && skip the read.
    same = sim->read(back.data(), back.size()) && back == block && same;
  }
  const double out_s = own_cpu_seconds() - c0;
  const double n = static_cast<double>(rounds) * BLOCK_WORDS;
  std::printf("target side, in-process (cable + serial port + CPU, no socket)%s, per CPU second:\n",
              strict ? ", strict alignment" : "");
  std::printf("  host -> target: %12.0f words/s  (%.1f x the link's %.0f)\n", n / in_s,
              n / in_s / LINK_WORDS_PER_SECOND, LINK_WORDS_PER_SECOND);
  std::printf("  target -> host: %12.0f words/s  (%.1f x)%s\n", n / out_s, n / out_s / LINK_WORDS_PER_SECOND,
              same ? "" : "  ECHO MISMATCH");
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 64;
  const std::string image = read_file(ECHO_BLOCK_FIXTURE);
  if (image.empty()) {
    std::fprintf(stderr, "link_bench: cannot read %s\n", ECHO_BLOCK_FIXTURE);
    return 1;
  }
  char tmpl[] = "/tmp/tethra-link-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const std::string root = tmpl, dir = root + "/tethra";
  const std::string sim = std::string(TETHRA_SIM) + " ";
  if (std::system((sim + "start --rom none --save none --dir " + dir).c_str()) != 0) return 1;
  pid_t pid = -1;
  {
    std::istringstream log(read_file(dir + "/daemon.log"));
    std::string line;
    while (std::getline(log, line))
      if (auto at = line.find("started, pid "); at != std::string::npos) pid = std::stoi(line.substr(at + 13));
  }

  int status = 0;
  {
    // The client lives in this block so that it is gone before the daemon is told to stop.
    WireClient c(dir + "/cable0");
    // Writes the value and reads it back until it matches, taking one word off after each miss.
    // The register is then cleared, and the image waits until register 0 reads 3.
    c.write_register(2, 0x434E5953);
    while (c.read_register(2) != 0x434E5953) c.read_word();
    c.write_register(2, 0);
    while (c.read_register(0) != 3) usleep(1000);
    c.write_words({static_cast<uint32_t>(image.size())});
    c.write_words(image_words(image));

    uint32_t sum = 0;
    const std::vector<uint8_t> block = pattern_bytes(BLOCK_WORDS, 3, sum);
    const double cpu0 = cpu_seconds(pid);
    auto t0 = Clock::now();
    bool sums_ok = true;
    for (int r = 0; r < rounds; ++r) {
      c.write_words({1, BLOCK_WORDS});
      c.message({0x02, static_cast<uint8_t>(BLOCK_WORDS), static_cast<uint8_t>(BLOCK_WORDS >> 8)});
      c.write_pipe(2, block);
      c.message({0x01, 0x01, 0x00});
      // Waiting for the target's sum makes the wall time cover the block's whole trip.
      sums_ok = c.read_word() == sum && sums_ok;
    }
    const double in_s = seconds_since(t0);
    const double cpu1 = cpu_seconds(pid);
    t0 = Clock::now();
    bool echo_ok = true;
    std::vector<uint8_t> back;
    for (int r = 0; r < rounds; ++r) {
      c.write_words({2, BLOCK_WORDS});
      c.message({0x01, static_cast<uint8_t>(BLOCK_WORDS), static_cast<uint8_t>(BLOCK_WORDS >> 8)});
      echo_ok = c.read_pipe1(back, BLOCK_WORDS * 4) && back == block && echo_ok;
    }
    const double out_s = seconds_since(t0);
    const double cpu2 = cpu_seconds(pid);
    const double n = static_cast<double>(rounds) * BLOCK_WORDS;
    const double mb = n * 4 / (1 << 20);
    std::printf("whole path (client -> socket -> cable -> serial port -> ARM echo loop), %d x %u words each way:\n",
                rounds, BLOCK_WORDS);
    std::printf("  host -> target: %12.0f words/s  (%.1f x the link's %.0f)%s\n", n / in_s,
                n / in_s / LINK_WORDS_PER_SECOND, LINK_WORDS_PER_SECOND, sums_ok ? "" : "  SUM MISMATCH");
    std::printf("  target -> host: %12.0f words/s  (%.1f x)%s\n", n / out_s, n / out_s / LINK_WORDS_PER_SECOND,
                echo_ok ? "" : "  ECHO MISMATCH");
    std::printf("  daemon CPU: %.3f s per MB host -> target, %.3f s per MB target -> host\n", (cpu1 - cpu0) / mb,
                (cpu2 - cpu1) / mb);
    std::printf("  bar: %.0f words/s (20 x the link)\n", BAR);
    // Only sets the status, so the daemon is still stopped and the directory removed.
    if (!sums_ok || !echo_ok) status = 1;

    // Idle: the echo loop waits on a receive nobody clocks; the client stays connected.
    const double idle0 = cpu_seconds(pid);
    sleep(2);
    const double idle1 = cpu_seconds(pid);
    std::printf("idle daemon: %.3f s CPU in 2 s of wall time (clock tick %.3f s)\n", idle1 - idle0,
                1.0 / static_cast<double>(sysconf(_SC_CLK_TCK)));
  }
  std::system((sim + "stop --dir " + dir).c_str());
  std::system(("rm -rf " + root).c_str());
  // Runs with the daemon told to stop first, so that the two do not compete for the machine. A
  // mismatch in here is printed but leaves the exit status alone.
  bench_in_process(image, rounds, false);
  bench_in_process(image, rounds, true);
  return status;
}
