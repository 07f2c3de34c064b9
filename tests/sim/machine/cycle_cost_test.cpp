// The clock's charge for instructions, checked exactly against counts worked
// out by hand from the ARM7TDMI's timing and this machine's wait states.
// Each routine of the cycle_costs fixture is copied where it should run and
// started there; the count runs from its first instruction (the jump that
// started it is not counted) to its halt call, whose own cost is 1S at the
// code plus the firmware vector's N and S fetches (1 cycle each).
//
// Cycles per access, by region: 256 KB RAM 3 per halfword (6 per word);
// 32 KB RAM, I/O, OAM and the firmware 1; palette and video RAM 1 per
// halfword; cartridge ROM under WAITCNT 0 5 first and 3 sequential per
// halfword, under 0x0314 4 and 2; the save window under WAITCNT 0 5 per access.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "cart/mask_rom.h"
#include "machine_fixture.h"

namespace tethrasim::test {
namespace {

enum class Place { EWRAM, IWRAM, ROM };

struct Case {
  const char* routine;
  Place place;
  bool thumb;
  uint16_t waitcnt;
  uint64_t cycles;  // worked out by hand
  const char* how;
  int64_t r0 = -1;  // at the halt, when the routine leaves a count there
  bool skips_busy_waits = false;
};

// Routine names in the fixture's table order.
const char* const ROUTINES[] = {"alu_loop",
                                "thumb_alu_loop",
                                "ewram_access",
                                "iwram_access",
                                "io_access",
                                "palette_access",
                                "vram_access",
                                "oam_access",
                                "rom_loads",
                                "save_access",
                                "entry_base",
                                "loaded_pointer",
                                "stm_ldm_1",
                                "stm_ldm_4",
                                "iwram_stm_ldm_4",
                                "rom_ldm_4",
                                "mul_m1",
                                "mul_m2",
                                "mul_m3",
                                "mul_m4",
                                "mul_minus",
                                "umull_minus",
                                "mla_m1",
                                "mul_after_branch",
                                "conditional_loads",
                                "register_shift",
                                "swap",
                                "arm_to_thumb",
                                "thumb_bl",
                                "thumb_push_pop",
                                "timer_read_in_block",
                                "serial_word_under_work",
                                "irq_entry",
                                "r0_base",
                                "thumb_timer_read",
                                "rom_device_accesses"};

const Case CASES[] = {
    // The countdown: mov, 4 subs, 1 branch not taken and the halt at 1S each;
    // 3 taken branches at 2S+1N; the halt's 2 vector cycles: 13S + 3N + 2.
    {"alu_loop", Place::IWRAM, false, 0, 18, "13 + 3 + 2"},
    {"alu_loop", Place::EWRAM, false, 0, 98, "13*6 + 3*6 + 2"},
    {"alu_loop", Place::ROM, false, 0, 104, "S = 3+3, N = 5+3: 13*6 + 3*8 + 2"},
    {"alu_loop", Place::ROM, false, 0x0314, 72, "S = 2+2, N = 4+2: 13*4 + 3*6 + 2"},
    {"thumb_alu_loop", Place::IWRAM, true, 0, 18, "13 + 3 + 2"},
    {"thumb_alu_loop", Place::EWRAM, true, 0, 50, "13*3 + 3*3 + 2"},
    {"thumb_alu_loop", Place::ROM, true, 0, 56, "S = 3, N = 5: 13*3 + 3*5 + 2"},
    // mov, add; LDR 1S+1N+1I, LDRH, LDRB likewise; STR 2N, STRH; halt 3:
    // 13 + 2W + 2H + B for word, halfword and byte accesses of W, H, B cycles.
    {"ewram_access", Place::IWRAM, false, 0, 34, "13 + 2*6 + 2*3 + 3"},
    {"iwram_access", Place::IWRAM, false, 0, 18, "13 + 2 + 2 + 1"},
    {"io_access", Place::IWRAM, false, 0, 18, "13 + 2 + 2 + 1"},
    {"palette_access", Place::IWRAM, false, 0, 20, "13 + 2*2 + 2 + 1"},
    {"vram_access", Place::IWRAM, false, 0, 20, "13 + 2*2 + 2 + 1"},
    {"oam_access", Place::IWRAM, false, 0, 18, "13 + 2 + 2 + 1"},
    {"save_access", Place::IWRAM, false, 0, 38, "13 + 2*5 + 2*5 + 5"},
    // mov, add, 3 loads (W = 5+3, H = B = 5), halt.
    {"rom_loads", Place::IWRAM, false, 0, 29, "2 + (1+8+1) + (1+5+1) + (1+5+1) + 3"},
    {"rom_loads", Place::ROM, false, 0, 59, "fetch 6: 12 + (6+8+1) + (6+5+1) + (6+5+1) + 8"},
    {"ewram_access", Place::EWRAM, false, 0, 74, "fetch 6: 12 + (6+6+1) + 2*(6+3+1) + STR (6+6) + STRH (6+3) + 8"},
    {"entry_base", Place::IWRAM, false, 0, 16, "2 + B 3 + LDR (1+6+1) + 3"},
    {"loaded_pointer", Place::IWRAM, false, 0, 29, "3 + STR (1+6) + LDR 8 + LDR 8 + 3"},
    // STM n: (n-1)S+2N; LDM n: nS+1N+1I.
    {"stm_ldm_1", Place::IWRAM, false, 0, 20, "2 + (1+6) + (1+6+1) + 3"},
    {"stm_ldm_4", Place::IWRAM, false, 0, 56, "2 + (1+4*6) + (1+4*6+1) + 3"},
    {"iwram_stm_ldm_4", Place::IWRAM, false, 0, 16, "2 + (1+4) + (1+4+1) + 3"},
    {"rom_ldm_4", Place::IWRAM, false, 0, 35, "1 + LDM (1 + N 5 + 7 S 3 + 1) + B 3 + 3"},
    // MUL 1S+mI: mov, mul, halt = 5 + m.
    {"mul_m1", Place::IWRAM, false, 0, 6, "5 + 1"},
    {"mul_m2", Place::IWRAM, false, 0, 7, "5 + 2"},
    {"mul_m3", Place::IWRAM, false, 0, 8, "5 + 3"},
    {"mul_m4", Place::IWRAM, false, 0, 9, "5 + 4"},
    {"mul_minus", Place::IWRAM, false, 0, 6, "signed, bits 31-8 all ones: 5 + 1"},
    {"umull_minus", Place::IWRAM, false, 0, 10, "unsigned long counts zeros only: 1 + (1 + 4 + 1) + 3"},
    {"mla_m1", Place::IWRAM, false, 0, 7, "1 + (1 + 1 + 1) + 3"},
    {"mul_after_branch", Place::IWRAM, false, 0, 11, "1 + B 3 + (1 + 3) + 3"},
    {"r0_base", Place::IWRAM, false, 0, 15, "1 + B 3 + LDR (1+6+1) + 3"},
    {"conditional_loads", Place::IWRAM, false, 0, 14, "2 + skipped 1 + (1+6+1) + 3"},
    {"register_shift", Place::IWRAM, false, 0, 6, "1 + (1 + 1) + 3"},
    {"swap", Place::IWRAM, false, 0, 19, "2 + SWP (1 + 6 + 6 + 1) + 3"},
    // BX 2S+1N, its N and S at the Thumb target.
    {"arm_to_thumb", Place::IWRAM, false, 0, 8, "1 + 3 + 1 + 3"},
    {"arm_to_thumb", Place::EWRAM, false, 0, 26, "6 + (6 + 3 + 3) + 3 + (3 + 2)"},
    // Thumb BL 3S+1N.
    {"thumb_bl", Place::IWRAM, true, 0, 7, "4 + 3"},
    {"thumb_bl", Place::EWRAM, true, 0, 17, "4*3 + (3 + 2)"},
    {"thumb_push_pop", Place::IWRAM, true, 0, 12, "PUSH (1+3) + POP (1+3+1) + 3"},
    {"thumb_push_pop", Place::EWRAM, true, 0, 18, "PUSH (3+3) + POP (3+3+1) + (3+2)"},
    // A device sees an access when the CPU makes it, not after the whole
    // straight run. The timer starts at 3 + STRH 2 = 5 cycles; the read comes
    // after 5 EORs, the LDRH's fetch and its access: 5 + 1 + 1 = 7 ticks.
    {"timer_read_in_block", Place::IWRAM, false, 0, 16, "3 + STRH 2 + 5 + LDRH 3 + 3", 7},
    // In the 256 KB RAM: start at 3*6 + STRH (6+1) = 25; read 5*6 + 6 + 1 later.
    {"timer_read_in_block", Place::EWRAM, false, 0, 71, "3*6 + 7 + 5*6 + (6+1+1) + (6+2)", 37},
    // Thumb: on at 4 + STRH 2 = 6, read at 6 + 5 + 1 + 1; in the 256 KB RAM
    // on at 4*3 + (3+1) = 16, read at 16 + 5*3 + 3 + 1.
    {"thumb_timer_read", Place::IWRAM, true, 0, 17, "4 + STRH 2 + 5 + LDRH 3 + 3", 7},
    {"thumb_timer_read", Place::EWRAM, true, 0, 41, "4*3 + (3+1) + 5*3 + (3+1+1) + (3+2)", 19},
    // Timer on at 4 + STRH 2 = 6; B (1 + 2) and ORR, MOV: 11; the arming STRH
    // 1 + 1: the word starts at 13 and is done at 13 + 256 = 269; the poll
    // (at 13 + 40 + 2) jumps there; LDRH's I, TST, BNE not taken, LDRH 1 + 1:
    // the count at 274 is 274 - 6 = 268; LDRH's I and the halt: 274 + 4.
    {"serial_word_under_work", Place::IWRAM, false, 0, 278, "269 + 3 + 2 + 1 + 3", 268, true},
    // Timer on at 14 + 3 STRH = 17 + 1: overflow at 18 + 256 = 274; the IRQ's
    // entry (N and S at the vector) 2; the firmware's B 3, STMFD of 6 (1 + 6),
    // MOV, ADD, LDR PC (1 + 1 + 1 + 2) = 17; the handler's 3 + STRH 2 + BX 3
    // = 8; LDMFD (1 + 6 + 1) and SUBS PC (1 + 2) = 11; then MOV, STRH, halt 6.
    {"irq_entry", Place::IWRAM, false, 0, 318, "274 + 2 + 17 + 8 + 11 + 6"},
    // mov, add, 5 EORs; LDRH (1 + 5 + 1); 3 EORs; STRH (1 + 5); LDR of a
    // word on the 16-bit bus (1 + 5 + 3 + 1); the halt.
    {"rom_device_accesses", Place::IWRAM, false, 0, 36, "7 + 7 + 3 + 6 + 10 + 3"},
};

struct Routine {
  std::vector<uint8_t> bytes;
};

Routine routine(const std::vector<uint8_t>& image, const std::string& name) {
  uint32_t count = 0;
  std::memcpy(&count, image.data(), 4);
  EXPECT_EQ(count, std::size(ROUTINES)) << "the fixture's table and the test's names differ";
  for (uint32_t k = 0; k < count && k < std::size(ROUTINES); ++k) {
    if (name != ROUTINES[k]) continue;
    uint32_t entry[2];
    std::memcpy(entry, image.data() + 4 + 8 * k, 8);
    return {std::vector<uint8_t>(image.begin() + entry[0], image.begin() + entry[0] + entry[1])};
  }
  ADD_FAILURE() << "no routine " << name;
  return {};
}

// The cycles from the routine's start to its halt; with `accesses`, what the
// cartridge bus saw, each at its cycle from the start.
uint64_t cycles_of(const Case& c, std::vector<BusAccess>* accesses = nullptr) {
  const auto image = load_fixture("cycle_costs");
  const Routine r = routine(image, c.routine);
  Cartridge cart;
  // A 1 MB ROM, so that its first megabyte can be mapped as memory and run.
  auto rom = std::make_unique<MaskRom>(0x100000, LogSink{});
  if (c.place == Place::ROM) std::memcpy(rom->contents(), r.bytes.data(), r.bytes.size());
  cart.add_rom_device(0, 0x100000, std::move(rom));
  Machine machine(cart);
  const uint32_t at = c.place == Place::ROM ? 0x08000000 : c.place == Place::IWRAM ? 0x03000000 : 0x02010000;
  if (c.place != Place::ROM) {
    EXPECT_TRUE(machine.poke(at, r.bytes.data(), r.bytes.size()));
  }
  cart.set_wait_control(c.waitcnt);
  cart.clock().set_skips_busy_waits(c.skips_busy_waits);
  cart.trace().keep_in_memory(accesses != nullptr);
  cart.trace().include_reads(accesses != nullptr);
  machine.start_at(at | (c.thumb ? 1 : 0));
  const uint64_t before = cart.clock().now();

  for (int slice = 0; slice < 10 && machine.state() == TargetState::RUNNING; ++slice) machine.run(100'000);
  EXPECT_EQ(machine.state(), TargetState::HALTED) << machine.stop_reason();
  if (c.r0 >= 0) {
    EXPECT_EQ(machine.reg(0), c.r0) << "the count the routine read";
  }
  if (accesses) {
    *accesses = cart.trace().accesses();
    for (BusAccess& a : *accesses) a.cycle -= before;
  }
  return cart.clock().now() - before;
}

TEST(CycleCost, EachRoutineCostsWhatTheTimingTableSays) {
  static const char* const PLACES[] = {"256 KB RAM", "32 KB RAM", "ROM"};
  for (const Case& c : CASES) {
    SCOPED_TRACE(std::string(c.routine) + " in " + PLACES[static_cast<int>(c.place)] + ": " + c.how);
    EXPECT_EQ(cycles_of(c), c.cycles);
  }
}

// A ROM stretch that is a device is told the clock of the CPU's access, in
// the middle of the block, as an I/O register is: the fetch of the access's
// instruction and the access itself have been counted.
TEST(CycleCost, TheCartridgeSeesEachRomAccessAtItsCycle) {
  const Case c{"rom_device_accesses", Place::IWRAM, false, 0, 36, ""};
  std::vector<BusAccess> seen;
  EXPECT_EQ(cycles_of(c, &seen), 36u);
  struct Expected {
    uint64_t cycle;
    uint32_t address;
    bool write;
  };
  const Expected expected[] = {
      {13, 0x08000100, false},  // 7 + LDRH's fetch 1 + its halfword 5
      {23, 0x08000102, true},   // 14 + 3 EORs + STRH's fetch 1 + its halfword 5
      {32, 0x08000104, false},  // 23 + LDR's fetch 1 + its word 5 + 3
  };
  ASSERT_EQ(seen.size(), std::size(expected));
  for (std::size_t k = 0; k < seen.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(seen[k].cycle, expected[k].cycle);
    EXPECT_EQ(seen[k].address, expected[k].address);
    EXPECT_EQ(seen[k].write, expected[k].write);
  }
}

}  // namespace
}  // namespace tethrasim::test
