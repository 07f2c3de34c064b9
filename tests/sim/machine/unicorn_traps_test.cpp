// Behaviours of the CPU emulator that the machine is built around. Each one
// changing (an upgrade of the package) must show here first.
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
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

// Misaligned accesses: the real core rotates a misaligned LDR's word (and
// LDRH's halfword), stores STR/STRH to the aligned address and aligns
// LDM/STM. This emulator does none of it and does not fault, except SWP.
// The data are the bytes 0x10, 0x11, ... at 0x02001000; r1 = 0x02001001.
struct MisalignedForm {
  const char* form;
  uint32_t insn;
  uc_err err;
  uint32_t r0, r4;
  std::array<uint8_t, 8> data;
};
constexpr std::array<uint8_t, 8> UNTOUCHED = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};

class UnicornMisaligned : public ::testing::TestWithParam<MisalignedForm> {};

TEST_P(UnicornMisaligned, AccessesTheUnalignedBytesWithoutRotatingOrAligning) {
  const MisalignedForm& c = GetParam();
  Engine e;
  int blocks = 0;
  uc_hook h;
  uc_hook_add(e.uc, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(&stop_at_second_block), &blocks, 1, 0);
  std::copy(UNTOUCHED.begin(), UNTOUCHED.end(), e.ram.begin() + 0x1000);
  e.put(CODE, {c.insn, B_SELF});
  const uint32_t r1 = 0x02001001, r2 = 0xAABBCCDD;
  uc_reg_write(e.uc, UC_ARM_REG_R1, &r1);
  uc_reg_write(e.uc, UC_ARM_REG_R2, &r2);
  EXPECT_EQ(uc_emu_start(e.uc, CODE, 0, 0, 0), c.err);
  EXPECT_EQ(e.r(UC_ARM_REG_R0), c.r0);
  EXPECT_EQ(e.r(UC_ARM_REG_R4), c.r4);
  std::array<uint8_t, 8> data;
  std::copy_n(e.ram.begin() + 0x1000, 8, data.begin());
  EXPECT_EQ(data, c.data);
}

INSTANTIATE_TEST_SUITE_P(
    UnicornTraps, UnicornMisaligned,
    ::testing::Values(
        // The core: 0x10131211.
        MisalignedForm{"ldr", 0xE5910000 /* ldr r0, [r1] */, UC_ERR_OK, 0x14131211, 0, UNTOUCHED},
        MisalignedForm{"ldrh", 0xE1D100B0 /* ldrh r0, [r1] */, UC_ERR_OK, 0x1211, 0, UNTOUCHED},
        // The core: 0x02001000 gets 0xAABBCCDD.
        MisalignedForm{
            "str", 0xE5812000 /* str r2, [r1] */, UC_ERR_OK, 0, 0, {0x10, 0xDD, 0xCC, 0xBB, 0xAA, 0x15, 0x16, 0x17}},
        MisalignedForm{
            "strh", 0xE1C120B0 /* strh r2, [r1] */, UC_ERR_OK, 0, 0, {0x10, 0xDD, 0xCC, 0x13, 0x14, 0x15, 0x16, 0x17}},
        // The core: 0x13121110 and 0x17161514 (0x02001008 holds 0).
        MisalignedForm{"ldm", 0xE8910011 /* ldmia r1, {r0, r4} */, UC_ERR_OK, 0x14131211, 0x00171615, UNTOUCHED},
        MisalignedForm{
            "stm", 0xE8810004 /* stmia r1, {r2} */, UC_ERR_OK, 0, 0, {0x10, 0xDD, 0xCC, 0xBB, 0xAA, 0x15, 0x16, 0x17}},
        MisalignedForm{"swp", 0xE1010092 /* swp r0, r2, [r1] */, UC_ERR_EXCEPTION, 0, 0, UNTOUCHED}),
    [](const ::testing::TestParamInfo<MisalignedForm>& info) { return std::string(info.param.form); });

void note_pc_of_access(uc_engine* uc, uc_mem_type, uint64_t, int, int64_t, void* user) {
  uint32_t pc = 0;
  uc_reg_read(uc, UC_ARM_REG_PC, &pc);
  static_cast<std::vector<uint32_t>*>(user)->push_back(pc);
}

// Strict alignment takes the PC it names from an instruction hook for this reason.
TEST(UnicornTraps, InsideAMemoryHookThePcIsTheStartOfTheBlock) {
  Engine e;
  int blocks = 0;
  std::vector<uint32_t> pcs;
  uc_hook h;
  uc_hook_add(e.uc, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(&stop_at_second_block), &blocks, 1, 0);
  uc_hook_add(e.uc, &h, UC_HOOK_MEM_READ, reinterpret_cast<void*>(&note_pc_of_access), &pcs, 1, 0);
  const uint32_t r1 = 0x02001000;
  uc_reg_write(e.uc, UC_ARM_REG_R1, &r1);
  e.put(CODE, {MOV_R0_1, MOV_R0_2, 0xE5910000 /* ldr r0, [r1] at 0x02000008 */, B_SELF});
  ASSERT_EQ(uc_emu_start(e.uc, CODE, 0, 0, 0), UC_ERR_OK);
  EXPECT_EQ(pcs, (std::vector<uint32_t>{0x02000000}));
}

// A store into memory mapped read-only ends the run with UC_ERR_WRITE_PROT:
// the instructions before it have run, the store and its writeback have not,
// and the PC is stale: the start of the last block entered from outside the
// translated code (the store's own block on a first run, once the blocks are
// translated and chained an earlier one). The block hook is what saw where
// the faulting block began.
constexpr uint32_t ROM = 0x08000000;

void note_block(uc_engine*, uint64_t address, uint32_t, void* user) {
  static_cast<std::vector<uint32_t>*>(user)->push_back(static_cast<uint32_t>(address));
}

TEST(UnicornTraps, WriteProtectionFaultLeavesTheStoreUndoneAndThePcStale) {
  Engine e;
  std::vector<uint8_t> rom(0x400);
  ASSERT_EQ(uc_mem_map_ptr(e.uc, ROM, rom.size(), UC_PROT_READ | UC_PROT_EXEC, rom.data()), UC_ERR_OK);
  std::vector<uint32_t> blocks;
  uc_hook h;
  uc_hook_add(e.uc, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(&note_block), &blocks, 1, 0);
  e.put(CODE, {MOV_R0_1, 0xEB000001 /* bl CODE + 0x10 */, B_SELF, B_SELF,
               // CODE + 0x10: mov r1, #0x08000000; add r1, r1, #16; str r0, [r1], #4; mov r2, #7
               0xE3A01302, 0xE2811010, 0xE4810004, 0xE3A02007, B_SELF});
  for (uint32_t stale_pc : {CODE + 0x10, CODE}) {
    SCOPED_TRACE(stale_pc == CODE ? "second run" : "first run");
    blocks.clear();
    uint32_t zero = 0;
    uc_reg_write(e.uc, UC_ARM_REG_R2, &zero);
    EXPECT_EQ(uc_emu_start(e.uc, CODE, 0, 0, 0), UC_ERR_WRITE_PROT);
    EXPECT_EQ(e.r(UC_ARM_REG_PC), stale_pc);
    EXPECT_EQ(e.r(UC_ARM_REG_R1), ROM + 16) << "the instructions before the store ran; its writeback did not";
    EXPECT_EQ(e.r(UC_ARM_REG_R2), 0u) << "nothing after the store ran";
    EXPECT_EQ(rom[16], 0);
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks.back(), CODE + 0x10);
  }
}

// Unmapping a region and mapping other bytes at its place keeps the code
// translated from the old ones: the cache must be dropped by hand.
TEST(UnicornTraps, CodeTranslatedBeforeARemapRunsUntilTheCacheIsDropped) {
  Engine e;
  int blocks = 0;
  uc_hook h;
  uc_hook_add(e.uc, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(&stop_at_second_block), &blocks, 1, 0);
  std::vector<uint8_t> first(0x400), second(0x400);
  const uint32_t one[] = {MOV_R0_1, B_SELF}, two[] = {MOV_R0_2, B_SELF};
  std::memcpy(first.data(), one, sizeof one);
  std::memcpy(second.data(), two, sizeof two);
  ASSERT_EQ(uc_mem_map_ptr(e.uc, ROM, 0x400, UC_PROT_READ | UC_PROT_EXEC, first.data()), UC_ERR_OK);
  ASSERT_EQ(uc_emu_start(e.uc, ROM, 0, 0, 0), UC_ERR_OK);
  EXPECT_EQ(e.r(UC_ARM_REG_R0), 1u);

  ASSERT_EQ(uc_mem_unmap(e.uc, ROM, 0x400), UC_ERR_OK);
  ASSERT_EQ(uc_mem_map_ptr(e.uc, ROM, 0x400, UC_PROT_READ | UC_PROT_EXEC, second.data()), UC_ERR_OK);
  blocks = 0;
  ASSERT_EQ(uc_emu_start(e.uc, ROM, 0, 0, 0), UC_ERR_OK);
  EXPECT_EQ(e.r(UC_ARM_REG_R0), 1u) << "stale code expected";

  uc_ctl_remove_cache(e.uc, uint64_t{ROM}, uint64_t{ROM + 0x400});
  blocks = 0;
  ASSERT_EQ(uc_emu_start(e.uc, ROM, 0, 0, 0), UC_ERR_OK);
  EXPECT_EQ(e.r(UC_ARM_REG_R0), 2u);
}

uint64_t read_zero(uc_engine*, uint64_t, unsigned, void*) { return 0; }

TEST(UnicornTraps, CodeIsNotFetchedFromADeviceRegion) {
  Engine e;
  ASSERT_EQ(uc_mmio_map(e.uc, ROM, 0x400, &read_zero, nullptr, nullptr, nullptr), UC_ERR_OK);
  e.put(CODE, {0xE3A0F302 /* mov pc, #0x08000000 */});
  EXPECT_EQ(uc_emu_start(e.uc, CODE, 0, 0, 0), UC_ERR_FETCH_PROT);
  EXPECT_EQ(e.r(UC_ARM_REG_PC), ROM);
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
