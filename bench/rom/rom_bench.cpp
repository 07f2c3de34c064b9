// FR and FW of a 32 MB buffered pair (the default cartridge) through slotio
// and a tethra-sim daemon at time scale 1. For each: wall time and MB/s on this
// machine, and the operation's time on the virtual clock against the lower
// bound that the link and the device table set:
//   FR: the link's time for the words. The ROM's own reads (a word is a first
//       and a sequential access, 6 cycles under WAITCNT 0x0314: 2.9 s for
//       32 MB) overlap the link, as the serial port shifts by itself.
//   FW: the erase time (blocks that hold data) plus the larger of the link's
//       time and the programming time (both chips of the pair at once). The
//       bus time of the buffered program commands (about 20 accesses of 6
//       cycles per 64 bytes, 0.3 s for 32 MB) overlaps the link as well.
// Prints figures only, with earlier figures beside them (the same machine,
// Release build): of the clock that counted one cycle per instruction, and
// of the monitor before the buffered pair's units overlapped the link.
//
// What keeps FW from its bound, measured on the clock (1 MB in process, the
// buffered pair): a unit of 64 bytes takes 4,560 cycles where its 16 words
// take 4,295 on the link. Each word arrives 279 cycles after the one before
// it: between a word's end and the next arming lie the read of the control
// register that sees the end, the read of the word and the two writes that
// arm the next (about 10 cycles, 4 % of the bound, which no loop avoids). Two
// words a unit come some 50 cycles late: the one during the status check and
// read-back, and the one during the compare of the unit before. The chips
// wait about 720 cycles between two units for that work and the next unit's
// set-up, well inside what the link leaves them (4,295 - 3,657). On blank
// flash each 256 KB block is first read blank, the chips idle meanwhile
// (about 400,000 cycles, 2 % of the block's link time).
//
// Then all of it again without the checks, on a fresh simulator: the same
// operations through slotio_without_checks, the comparison build of
// bench/without_checks/, where SLOTIO_WITHOUT_CHECKS compiles out the link's
// CRC-32 on both sides (and the CMD_TRANSFER_CRC exchange) and the monitor's
// read-back of what it programmed; then each operation's ratio of with to
// without.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cart/chips/flash_device_table.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double CPU_HZ = 16777216;
constexpr double LINK_SECONDS_PER_WORD = 32 / 2e6;  // 2 Mbit/s
constexpr uint32_t ROM_BYTES = 0x2000000;
constexpr double MB = 1048576;

std::string dir;

std::string run_command(const std::string& command) {
  const std::string out = dir + "/out.txt";
  const int status = std::system((command + " >'" + out + "' 2>&1").c_str());
  std::ifstream f(out);
  std::stringstream text;
  text << f.rdbuf();
  if (status != 0) std::fprintf(stderr, "failed (%d): %s\n%s\n", status, command.c_str(), text.str().c_str());
  return text.str();
}

std::string sim(const std::string& verb) {
  return run_command(std::string(TETHRA_SIM) + " " + verb + " --dir '" + dir + "/tethra'");
}

double virtual_seconds() {
  const std::string status = sim("status");
  const auto at = status.find("virtual time: ");
  return at == std::string::npos ? 0 : std::stod(status.substr(at + 14)) / CPU_HZ;
}

struct Timing {
  double wall, virtual_time;
};

const char* slotio = SLOTIO;

Timing timed_slotio(const std::string& arguments) {
  const double v0 = virtual_seconds();
  const auto t0 = Clock::now();
  run_command("XDG_RUNTIME_DIR='" + dir + "' " + slotio + " " + arguments);
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  return {wall, virtual_seconds() - v0};
}

void write_random(const std::string& path, unsigned seed) {
  std::vector<uint32_t> words(ROM_BYTES / 4);
  std::mt19937 random(seed);
  for (auto& w : words) w = random();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(words.data()), ROM_BYTES);
}

void report(const char* what, const Timing& t, double bound) {
  std::printf("%-32s wall %7.2f s  %6.2f MB/s   virtual %7.2f s  bound %7.2f s  ratio %.3f  wall/virtual %.3f\n", what,
              t.wall, ROM_BYTES / MB / t.wall, t.virtual_time, bound, t.virtual_time / bound, t.wall / t.virtual_time);
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/rom-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  dir = tmpl;
  write_random(dir + "/first.bin", 1);
  write_random(dir + "/second.bin", 2);

  // The pair's chips as the table gives them: both chips work at once.
  const tethrasim::FlashDeviceInfo& chip = *tethrasim::find_flash_device(0x89, 0x0018);
  const double words = ROM_BYTES / 4.0;
  const double link = words * LINK_SECONDS_PER_WORD;
  const double program = ROM_BYTES / (2.0 * 2 * chip.buffer_words) * chip.buffer_program_us / 1e6;
  const double erase = ROM_BYTES / (2.0 * chip.chip_bytes / tethrasim::layout_blocks(chip)) * chip.block_erase_us / 1e6;

  std::printf("32 MB buffered pair (buffered-pair:0018), time scale 1; link %.2f s, programming %.2f s, erase %.2f s\n",
              link, program, erase);
  std::printf(
      "recorded earlier (9dec157), one cycle per instruction: FW blank wall 12.99 s, ratio 1.238; FR wall "
      "3.23 s, ratio 1.080; FW used wall 12.47 s, ratio 1.097\n");
  std::printf(
      "recorded before the buffered pair's units overlapped the link (4ef08b1): FW blank wall 29.32 s, ratio 1.329; "
      "FR wall 4.61 s, ratio 1.033; FW used wall 28.42 s, ratio 1.159\n");
  struct Run {
    Timing fw_blank, fr, fw_used;
    bool same;
  };
  Run runs[2];
  for (int without = 0; without < 2; ++without) {
    slotio = without ? SLOTIO_WITHOUT_CHECKS : SLOTIO;
    std::printf("%s\n", without ? "without the checks (bench/without_checks/):" : "with the checks:");
    std::system(("rm -rf '" + dir + "/tethra' '" + dir + "/rom.bin'").c_str());
    sim("start --time-scale 1 --rom-file '" + dir + "/rom.bin'");
    timed_slotio("fr '" + dir + "/warm.bin' 0 4");  // the upload and the identification, not measured
    Run& r = runs[without];
    report("FW, blank flash", r.fw_blank = timed_slotio("fw '" + dir + "/first.bin'"), std::max(link, program));
    report("FR", r.fr = timed_slotio("fr '" + dir + "/back.bin'"), link);
    report("FW, every block used", r.fw_used = timed_slotio("fw '" + dir + "/second.bin'"),
           erase + std::max(link, program));
    const Timing check = timed_slotio("fr '" + dir + "/back2.bin'");
    r.same = run_command("cmp '" + dir + "/first.bin' '" + dir + "/back.bin' && cmp '" + dir + "/second.bin' '" + dir +
                         "/back2.bin' && echo same")
                 .find("same") != std::string::npos;
    std::printf("read back equal to what was written: %s (second FR: wall %.2f s)\n", r.same ? "yes" : "NO",
                check.wall);
    sim("stop");
  }
  std::printf("with/without the checks:\n");
  for (const auto& [what, with, bare] :
       {std::tuple{"FW, blank flash", runs[0].fw_blank, runs[1].fw_blank}, std::tuple{"FR", runs[0].fr, runs[1].fr},
        std::tuple{"FW, every block used", runs[0].fw_used, runs[1].fw_used}})
    std::printf("%-32s virtual %.3f x   wall %.3f x\n", what, with.virtual_time / bare.virtual_time,
                with.wall / bare.wall);
  const bool same = runs[0].same && runs[1].same;

  std::system(("rm -rf '" + dir + "'").c_str());
  return same ? 0 : 1;
}
