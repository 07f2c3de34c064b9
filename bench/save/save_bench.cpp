// SR and SW of every save type, each over the whole save, with slotio's driver
// straight onto the in-process simulator at the chips' real (typical) times.
// For each: the time on the virtual clock against the limit that the hardware
// sets, and the wall and CPU time that this machine took; then the same
// without the checks, and the ratio of the two. Prints figures only.
//
// "Without the checks" is this file built a second time as
// save_bench_without_checks, against bench/without_checks/'s slotio core and
// monitor, where SLOTIO_WITHOUT_CHECKS compiles out the link's CRC-32 on both
// sides (and the CMD_TRANSFER_CRC exchange after every chunk) and the
// monitor's read-back of what it wrote. save_bench runs it as a process of
// its own for each save type ("--figures <save>") and reads its figures.
//
// How each limit is made, from three parts: the link (every chunk's 4-word
// record and its data at 2 Mbit/s, a write's acknowledgement), the chips'
// typical busy times, and the cartridge bus time that no algorithm avoids
// under WAITCNT 0x0314 (every save byte one access of the 8-bit save window,
// 5 cycles; a flash byte's program command 3 more, and one status read, the
// least that sees the program's end; the EEPROM's bit-serial DMA units, 9
// cycles each in wait state 2; the large flash save's halfwords at 4 cycles,
// a program command and a status read each; the banked SRAM's 16 bank
// switches of 1,509 halfword writes at 4 cycles).
//   SW: link + busy + bus. The wire protocol acknowledges each chunk before
//       the next one comes, and a chip is fed by the bus before it gets busy:
//       nothing of the three can overlap. Except on an SRAM, which is never
//       busy: there each word's bytes can be written while the next word is
//       on the link, so only the bank switches count beside the link. And on
//       a flash save chip that erases a sector before programming it, the
//       sector's data can come over the link while the chip erases: of the
//       two, only the longer counts.
//   SR: the larger of the link and the bus. The serial port shifts a word by
//       itself while the CPU reads the next, so the two may overlap.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cart/cart_config.h"
#include "cart/chips/busy_timer.h"
#include "cart/chips/flash_device_table.h"
#include "cart/chips/serial_eeprom.h"
#include "driver.h"
#include "own_cpu_seconds.h"
#include "pause.h"
#include "simulator.h"
#include "simulator_transport.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double CPU_HZ = 16777216;
constexpr double LINK_SECONDS_PER_WORD = 32 / 2e6;  // 2 Mbit/s
constexpr double US = 1e-6;

struct SaveKind {
  const char* save;
  bool mapper;
  uint32_t bytes;        // SW and SR over this many bytes
  uint32_t chunk;        // bytes a command moves
  uint16_t mfr, device;  // the flash chip, 0 when none
};

const SaveKind KINDS[] = {
    {"sram32k", false, 0x8000, 0x1000, 0, 0},           {"sram1m", true, 0x100000, 0x1000, 0, 0},
    {"flash:bfd4", false, 0x10000, 0x1000, 0xBF, 0xD4}, {"flash:c21c", false, 0x10000, 0x1000, 0xC2, 0x1C},
    {"flash:321b", false, 0x10000, 0x1000, 0x32, 0x1B}, {"flash:1f3d", false, 0x10000, 0x1000, 0x1F, 0x3D},
    {"flash:c209", false, 0x20000, 0x1000, 0xC2, 0x09}, {"flash:6213", false, 0x20000, 0x1000, 0x62, 0x13},
    {"eeprom512", false, 0x200, 0x200, 0, 0},           {"eeprom8k", false, 0x2000, 0x2000, 0, 0},
    {"flash8m", false, 0xFE000, 0x2000, 0xB0, 0x9F},
};

// The link's share: every chunk is a 4-word record and its data; a write
// adds its acknowledgement.
double link_seconds(const SaveKind& k, bool write) {
  const double chunks = k.bytes / k.chunk;
  return chunks * (4 + k.chunk / 4.0 + (write ? 1 : 0)) * LINK_SECONDS_PER_WORD;
}

// What the chips themselves take to write the whole save, at their typical times.
double busy_seconds(const SaveKind& k) {
  if (std::string(k.save).rfind("eeprom", 0) == 0)
    return k.bytes / 8.0 * static_cast<double>(tethrasim::EEPROM_WRITE_BUSY_CYCLES) / CPU_HZ;
  if (k.mfr == 0) return 0;
  const tethrasim::FlashDeviceInfo* d = tethrasim::find_flash_device(k.mfr, k.device);
  if (d->family == tethrasim::FlashFamily::INTEL) {
    // The large flash save: fifteen 64 KB blocks and seven 8 KB ones, each
    // erased once; every halfword programmed.
    return (15 + 7) * d->block_erase_us * US + k.bytes / 2.0 * d->word_program_us * US;
  }
  const double sectors = k.bytes / 4096.0;
  if (d->page_words != 0) return sectors * 32 * d->buffer_program_us * US;
  return sectors * (d->block_erase_us + 4096.0 * d->word_program_us) * US;
}

// The link's time that a flash save chip's sector erase hides (see the top).
double link_hidden_by_erase_seconds(const SaveKind& k) {
  if (k.mfr == 0 || k.mfr == 0xB0) return 0;
  const tethrasim::FlashDeviceInfo* d = tethrasim::find_flash_device(k.mfr, k.device);
  if (d->page_words != 0) return 0;
  return k.bytes / 4096.0 * std::min(4096 / 4 * LINK_SECONDS_PER_WORD, d->block_erase_us * US);
}

// The cartridge bus time that the operation cannot avoid (see the top).
double bus_seconds(const SaveKind& k, bool write) {
  constexpr double SAVE_BYTE = 5, ROM_HALFWORD = 4, EEPROM_UNIT = 9;
  double cycles = 0;
  if (std::string(k.save).rfind("eeprom", 0) == 0) {
    const double address_bits = k.bytes <= 512 ? 6 : 14;
    // Read: request (2 bits, the address, a stop bit) and 68 reply units; write: 2, address, 64 data, stop.
    const double units = write ? 2 + address_bits + 64 + 1 : 2 + address_bits + 1 + 68;
    cycles = k.bytes / 8.0 * units * EEPROM_UNIT;
  } else if (k.mfr == 0xB0) {
    cycles = k.bytes / 2.0 * ROM_HALFWORD * (write ? 3 : 1);
  } else {
    // An SRAM's bytes overlap the link on a write (see the top).
    if (!write || k.mfr != 0) cycles = k.bytes * SAVE_BYTE;
    if (write && k.mfr != 0) {
      const tethrasim::FlashDeviceInfo* d = tethrasim::find_flash_device(k.mfr, k.device);
      cycles += d->page_words != 0 ? k.bytes / 128.0 * 4 * SAVE_BYTE : k.bytes * 4 * SAVE_BYTE;
    }
    if (k.mapper) cycles += k.bytes / 65536.0 * 1509 * ROM_HALFWORD;
  }
  return cycles / CPU_HZ;
}

struct Figures {
  int status;
  double virtual_seconds, wall_seconds, cpu_seconds;
};

// One operation through slotio's driver, timed from the first line after the
// identification ("0x... bytes writeing." / "reading.") to the end of the run.
class TimingOutput : public std::streambuf {
 public:
  explicit TimingOutput(tethrasim::Simulator& sim) : sim_(sim) {}
  bool started = false;
  double virtual0 = 0, cpu0 = 0;
  Clock::time_point wall0;

 protected:
  int overflow(int c) override {
    if (c == '\n' && !started && line_.find(" bytes ") != std::string::npos) {
      started = true;
      virtual0 = virtual_now();
      cpu0 = own_cpu_seconds();
      wall0 = Clock::now();
    }
    line_ = c == '\n' ? "" : line_ + static_cast<char>(c);
    return c;
  }

 public:
  double virtual_now() { return static_cast<double>(sim_.cartridge().clock().now()) / CPU_HZ; }

 private:
  tethrasim::Simulator& sim_;
  std::string line_;
};

void no_wait(unsigned) {}

Figures run_timed(tethrasim::Simulator& sim, const std::vector<std::string>& arguments) {
  tethrasim::SimulatorTransport cable(sim);
  TimingOutput timing(sim);
  std::ostream out(&timing);
  const int status = slotio::run(arguments, cable, out, slotio::DriverOptions{});
  if (!timing.started) return {status, 0, 0, 0};
  return {status, timing.virtual_now() - timing.virtual0,
          std::chrono::duration<double>(Clock::now() - timing.wall0).count(), own_cpu_seconds() - timing.cpu0};
}

struct Measured {
  Figures write, read;
  bool same;
};

Measured measure(const SaveKind& k, const std::string& root) {
  tethrasim::SimulatorConfig config;
  std::string error;
  if (!tethrasim::parse_cart_config("none", k.save, k.mapper, "", "", config.cart, error)) {
    std::printf("%s: %s\n", k.save, error.c_str());
    return {};
  }
  auto sim = tethrasim::Simulator::create(config, error);
  if (!sim) {
    std::printf("%s: %s\n", k.save, error.c_str());
    return {};
  }
  const std::string in = root + "/in.bin", out = root + "/out.bin";
  {
    std::vector<char> bytes(k.bytes);
    uint32_t x = k.bytes;
    for (char& b : bytes) b = static_cast<char>(x = x * 1103515245u + 12345u, x >> 16);
    std::ofstream(in, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  char range[32];
  std::snprintf(range, sizeof range, "0x%X", k.bytes);
  Measured m;
  m.write = run_timed(*sim, {"SW", in, "0", range});
  m.read = run_timed(*sim, {"SR", out, "0", range});
  m.same = std::system(("cmp -s '" + in + "' '" + out + "'").c_str()) == 0;
  return m;
}

void print_figures(const Figures& f) {
  std::printf("%.9f %.9f %.9f %d\n", f.virtual_seconds, f.wall_seconds, f.cpu_seconds, f.status);
}

#ifdef SAVE_BENCH_WITHOUT_CHECKS
// The comparison build's figures for one save type; a failed run is a status
// other than 0, as in this build's own.
Measured measure_without_checks(const SaveKind& k, const std::string& root) {
  Measured m{};
  m.write.status = m.read.status = -1;
  const std::string listing = root + "/without_checks.txt";
  if (std::system((std::string(SAVE_BENCH_WITHOUT_CHECKS) + " --figures " + k.save + " >'" + listing + "'").c_str()) !=
      0)
    return m;
  std::ifstream f(listing);
  int same = 0;
  for (Figures* x : {&m.write, &m.read}) f >> x->virtual_seconds >> x->wall_seconds >> x->cpu_seconds >> x->status;
  f >> same;
  m.same = f && same == 1;
  return m;
}

#endif

// This build's figures of one save type against its limits, and with the
// comparison build beside them where there is one.
void bench(const SaveKind& k, const std::string& root) {
  const Measured with = measure(k, root);
#ifdef SAVE_BENCH_WITHOUT_CHECKS
  const Measured without = measure_without_checks(k, root);
#endif
  for (const auto& [name, f, limit] :
       {std::tuple{"SW", with.write,
                   busy_seconds(k) + link_seconds(k, true) + bus_seconds(k, true) - link_hidden_by_erase_seconds(k)},
        std::tuple{"SR", with.read, std::max(link_seconds(k, false), bus_seconds(k, false))}}) {
    std::printf(
        "%-11s %s %7u B: virtual %8.3f s, limit %8.3f s (%.3f x); wall %7.3f s (%.0f x faster than virtual), "
        "CPU %7.3f s%s\n",
        k.save, name, k.bytes, f.virtual_seconds, limit, f.virtual_seconds / limit, f.wall_seconds,
        f.virtual_seconds / f.wall_seconds, f.cpu_seconds, f.status == 0 ? "" : "  FAILED");
#ifdef SAVE_BENCH_WITHOUT_CHECKS
    const Figures& bare = name[1] == 'W' ? without.write : without.read;
    std::printf("%-11s %s   without checks: virtual %8.3f s (with/without %.3f x); wall %7.3f s (%.3f x)%s\n", k.save,
                name, bare.virtual_seconds, f.virtual_seconds / bare.virtual_seconds, bare.wall_seconds,
                f.wall_seconds / bare.wall_seconds, bare.status == 0 ? "" : "  FAILED");
#endif
  }
  if (!with.same) std::printf("%-11s the save read back differs from what was written\n", k.save);
#ifdef SAVE_BENCH_WITHOUT_CHECKS
  if (!without.same) std::printf("%-11s without checks, the save read back differs from what was written\n", k.save);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/tethra-save-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const std::string root = tmpl;
  const slotio::SleepFunction real = slotio::set_sleep_function(no_wait);
  // --figures <save>: one save type's SW and SR figures, unlabelled, then
  // whether the save read back equal (1 or 0).
  const bool figures_only = argc == 3 && std::string(argv[1]) == "--figures";
  for (const SaveKind& k : KINDS) {
    if (figures_only) {
      if (std::string(argv[2]) != k.save) continue;
      const Measured m = measure(k, root);
      print_figures(m.write);
      print_figures(m.read);
      std::printf("%d\n", m.same ? 1 : 0);
    } else if (argc < 2 || std::string(argv[1]) == k.save) {
      bench(k, root);
    }
  }
  slotio::set_sleep_function(real);
  if (!figures_only)
    std::printf(
        "limit: SW the link at 2 Mbit/s + the chips' typical busy times + the unavoidable bus time; SR the larger of "
        "the link and the bus time; target: virtual within 1.15 x; without checks: the comparison build "
        "(bench/without_checks/)\n");
  std::system(("rm -rf '" + root + "'").c_str());
  return 0;
}
