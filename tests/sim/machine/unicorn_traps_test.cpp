// Behaviours of the CPU emulator that the machine is built around. Each one
// changing (an upgrade of the package) must show here first.
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <cstring>
#include <vector>

#include "machine_fixture.h"

namespace tethrasim::test {
namespace {

constexpr uint32_t CODE = 0x02000000;
constexpr uint32_t MOV_R0_1 = 0xE3A00001, MOV_R0_2 = 0xE3A00002, SWI_0 = 0xEF000000, B_SELF = 0xEAFFFFFE;

struct Engine {
  uc_engine* uc = nullptr;
  std::vector<uint8_t> ram = std::vector<uint8_t>(0x10000);
  Engine() {
    EXPECT_EQ(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc), UC_ERR_OK);
    EXPECT_EQ(uc_ctl_set_cpu_model(uc, UC_CPU_ARM_TI925T), UC_ERR_OK);
    EXPECT_EQ(uc_ctl_exits_enable(uc), UC_ERR_OK);
    EXPECT_EQ(uc_mem_map_ptr(uc, CODE, ram.size(), UC_PROT_ALL, ram.data()), UC_ERR_OK);
  }
  ~Engine() { uc_close(uc); }
  void put(uint32_t at, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) {
      std::memcpy(&ram[at - CODE], &w, 4);
      at += 4;
    }
  }
  uint32_t r(int reg) {
    uint32_t v = 0;
    uc_reg_read(uc, reg, &v);
    return v;
  }
};

// A block hook that stops at its second block: what the machine's slices rely on.
void stop_at_second_block(uc_engine* uc, uint64_t, uint32_t, void* user) {
  if (++*static_cast<int*>(user) == 2) uc_emu_stop(uc);
}

TEST(UnicornTraps, HostWritesLeaveTranslatedCodeStaleUntilTheCacheIsDropped) {
  Engine e;
  int blocks = 0;
  uc_hook h;
  uc_hook_add(e.uc, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(&stop_at_second_block), &blocks, 1, 0);
  e.put(CODE, {MOV_R0_1, B_SELF});
  ASSERT_EQ(uc_emu_start(e.uc, CODE, 0, 0, 0), UC_ERR_OK);
  EXPECT_EQ(e.r(UC_ARM_REG_R0), 1u);

  e.put(CODE, {MOV_R0_2});  // through the mapped pointer, as the machine's boot and DMA do
  blocks = 0;
  ASSERT_EQ(uc_emu_start(e.uc, CODE, 0, 0, 0), UC_ERR_OK);
  EXPECT_EQ(e.r(UC_ARM_REG_R0), 1u) << "stale code expected";

  uc_ctl_remove_cache(e.uc, uint64_t{CODE}, uint64_t{CODE + 8});
  blocks = 0;
  ASSERT_EQ(uc_emu_start(e.uc, CODE, 0, 0, 0), UC_ERR_OK);
  EXPECT_EQ(e.r(UC_ARM_REG_R0), 2u);
}

TEST(UnicornTraps, StoppingInTheBlockHookStopsBeforeTheBlockRuns) {
  Engine e;
  int blocks = 0;
  uc_hook h;
  uc_hook_add(e.uc, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(&stop_at_second_block), &blocks, 1, 0);
  // Block 1: mov r0, #1; b next. Block 2 (next): mov r0, #2; b .
  e.put(CODE, {MOV_R0_1, 0xEAFFFFFF, MOV_R0_2, B_SELF});
  ASSERT_EQ(uc_emu_start(e.uc, CODE, 0, 0, 0), UC_ERR_OK);
  EXPECT_EQ(e.r(UC_ARM_REG_R0), 1u);
  EXPECT_EQ(e.r(UC_ARM_REG_PC), CODE + 8);
}

void record_interrupt(uc_engine* uc, uint32_t intno, void* user) {
  auto* seen = static_cast<std::vector<uint32_t>*>(user);
  uint32_t pc = 0;
  uc_reg_read(uc, UC_ARM_REG_PC, &pc);
  seen->push_back(intno);
  seen->push_back(pc);
  uc_emu_stop(uc);
}

TEST(UnicornTraps, SoftwareInterruptArrivesAsIntno2WithPcPastTheInstruction) {
  Engine e;
  std::vector<uint32_t> seen;
  uc_hook h;
  uc_hook_add(e.uc, &h, UC_HOOK_INTR, reinterpret_cast<void*>(&record_interrupt), &seen, 1, 0);
  e.put(CODE, {MOV_R0_1, SWI_0, B_SELF});
  uint32_t cpsr_before = e.r(UC_ARM_REG_CPSR);
  ASSERT_EQ(uc_emu_start(e.uc, CODE, 0, 0, 0), UC_ERR_OK);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], 2u);
  EXPECT_EQ(seen[1], CODE + 8);
  EXPECT_EQ(e.r(UC_ARM_REG_CPSR), cpsr_before);  // no vector taken, mode unchanged
}

TEST(UnicornTraps, ThumbBlxIsInvalidOnTheArmV4TCore) {
  Engine e;
  // Thumb: blx r0 (0x4780), then b . ; entered through the Thumb bit.
  e.put(CODE, {0xE7FE4780});
  EXPECT_EQ(uc_emu_start(e.uc, CODE | 1, 0, 0, 0), UC_ERR_INSN_INVALID);
}

// The machine's own host writes drop translated code.
TEST(UnicornTraps, MachinePokeOverExecutedCodeTakesEffect) {
  Cartridge cart;
  Machine m(cart);
  const uint32_t loop[] = {MOV_R0_1, 0xEAFFFFFD /* b back to the mov */};
  m.boot(reinterpret_cast<const uint8_t*>(loop), sizeof loop);
  ASSERT_EQ(m.run(1000).result, RunResult::BUDGET_SPENT);
  EXPECT_EQ(m.reg(0), 1u);
  ASSERT_TRUE(m.poke(CODE, &MOV_R0_2, 4));
  ASSERT_EQ(m.run(1000).result, RunResult::BUDGET_SPENT);
  EXPECT_EQ(m.reg(0), 2u);
}

// r13 and r14 are numbered apart from r0-r12 in Unicorn; the machine's view must follow.
TEST(UnicornTraps, MachineReadsTheStackAndLinkRegisters) {
  Cartridge cart;
  Machine m(cart);
  const uint32_t program[] = {
      0xE3A0D403,  // mov sp, #0x03000000
      0xE3A0E402,  // mov lr, #0x02000000
      0xEAFFFFFE,  // b .
  };
  m.boot(reinterpret_cast<const uint8_t*>(program), sizeof program);
  ASSERT_EQ(m.run(1000).result, RunResult::BUDGET_SPENT);
  EXPECT_EQ(m.reg(13), 0x03000000u);
  EXPECT_EQ(m.reg(14), 0x02000000u);
  EXPECT_EQ(m.reg(15), 0x02000008u);
}

}  // namespace
}  // namespace tethrasim::test
