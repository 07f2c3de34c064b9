// What the strict alignment checks cost: every access goes through a memory
// hook and every instruction through an instruction hook. Measured on loops
// that do nothing else (the dearest case), and on what the tests mostly run:
// the monitor's save detection and identification of the default cartridge.
// Printed, never asserted.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cable_link.h"
#include "cart/cart_config.h"
#include "own_cpu_seconds.h"
#include "simulator.h"
#include "simulator_transport.h"

namespace {

// Reads 4 KB of RAM with LDM of four registers, for ever.
const std::vector<uint32_t> RAM_READ_LOOP = {
    0xE3A00402,  // mov r0, #0x02000000
    0xE2801801,  // again: add r1, r0, #0x10000
    0xE3A03C01,  // mov r3, #256
    0xE8B100F0,  // read: ldmia r1!, {r4-r7}
    0xE0888004,  // add r8, r8, r4
    0xE2533001,  // subs r3, r3, #1
    0x1AFFFFFB,  // bne read
    0xEAFFFFF8,  // b again
};
// Copies 4 KB of RAM with LDM/STM of four registers, for ever. Stores take
// the emulator's slow path in any case.
const std::vector<uint32_t> RAM_LOOP = {
    0xE3A00402,  // mov r0, #0x02000000
    0xE2801801,  // again: add r1, r0, #0x10000
    0xE2802802,  // add r2, r0, #0x20000
    0xE3A03C01,  // mov r3, #256
    0xE8B100F0,  // copy: ldmia r1!, {r4-r7}
    0xE8A200F0,  // stmia r2!, {r4-r7}
    0xE2533001,  // subs r3, r3, #1
    0x1AFFFFFB,  // bne copy
    0xEAFFFFF7,  // b again
};
// Counts down with no memory access at all.
const std::vector<uint32_t> ALU_LOOP = {
    0xE3A03C01,  // again: mov r3, #256
    0xE2533001,  // count: subs r3, r3, #1
    0x1AFFFFFD,  // bne count
    0xEAFFFFFB,  // b again
};

// Guest instructions per CPU second over about half a second.
double instructions_per_second(const std::vector<uint32_t>& program, bool strict) {
  tethrasim::Cartridge cart;
  tethrasim::Machine m(cart);
  m.set_strict_alignment(strict);
  m.boot(reinterpret_cast<const uint8_t*>(program.data()), program.size() * 4);
  uint64_t executed = 0;
  const double c0 = own_cpu_seconds();
  double spent = 0;
  while (spent < 0.5 && m.alive()) {
    executed += m.run(1u << 22).executed;
    spent = own_cpu_seconds() - c0;
  }
  return static_cast<double>(executed) / spent;
}

// CPU seconds of the upload and of CMD_DETECT_SAVE (0xFFFF000C) with
// CMD_IDENTIFY (0xFFFF0001) on the default cartridge.
bool bring_up_seconds(const std::vector<uint8_t>& image, bool strict, double& upload_s, double& commands_s) {
  tethrasim::SimulatorConfig config;
  config.strict_alignment = strict;
  std::string error;
  if (!tethrasim::parse_cart_config(tethrasim::DEFAULT_ROM_KIND, tethrasim::DEFAULT_SAVE_KIND, false, "", "",
                                    config.cart, error))
    return false;
  auto sim = tethrasim::Simulator::create(config, error);
  if (!sim) return false;
  tethrasim::SimulatorTransport transport(*sim);
  monitor_test::CableLink link(transport);
  double c0 = own_cpu_seconds();
  if (!link.upload(image)) return false;
  while (sim->target_can_run()) sim->run(1u << 20);
  upload_s = own_cpu_seconds() - c0;
  c0 = own_cpu_seconds();
  std::vector<uint32_t> reply;
  if (!link.send_record(0xFFFF000C, 0, 0, 0) || !link.read_words(reply, 1)) return false;
  if (!link.send_record(0xFFFF0001, 0, 0, 0) || !link.read_words(reply, 3)) return false;
  while (sim->target_can_run()) sim->run(1u << 20);
  commands_s = own_cpu_seconds() - c0;
  return sim->machine().misaligned_accesses() == 0;
}

}  // namespace

int main() {
  std::printf("guest instructions per CPU second, plain and strict alignment:\n");
  for (const auto& [what, program] : {std::pair{"RAM read, LDM", &RAM_READ_LOOP},
                                      std::pair{"RAM copy, LDM/STM", &RAM_LOOP}, std::pair{"ALU count", &ALU_LOOP}}) {
    const double plain = instructions_per_second(*program, false), strict = instructions_per_second(*program, true);
    std::printf("  %-18s %8.1f M/s  %8.1f M/s  (%.1f x slower)\n", what, plain / 1e6, strict / 1e6, plain / strict);
  }

  std::ifstream f(MONITOR_BIN, std::ios::binary);
  const std::vector<uint8_t> image{std::istreambuf_iterator<char>(f), {}};
  double upload[2] = {}, commands[2] = {};
  for (int strict = 0; strict < 2; ++strict) {
    if (image.empty() || !bring_up_seconds(image, strict != 0, upload[strict], commands[strict])) {
      std::fprintf(stderr, "strict_alignment_bench: the monitor's bring-up failed%s\n", strict ? " (strict)" : "");
      return 1;
    }
  }
  std::printf("monitor on the default cartridge, CPU seconds, plain and strict alignment:\n");
  std::printf("  upload and splash          %7.3f s  %7.3f s\n", upload[0], upload[1]);
  std::printf("  save detection, identify   %7.3f s  %7.3f s\n", commands[0], commands[1]);
  return 0;
}
