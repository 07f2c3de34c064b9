// Where a store or load goes, decoded from the instruction and the registers
// it starts with: what the machine uses to replay a store that faulted on the
// cartridge ROM and to charge the ROM's wait states for loads.
#include "machine/memory_instruction.h"

#include <gtest/gtest.h>

namespace tethrasim::test {
namespace {

struct Case {
  const char* text;
  bool thumb;
  uint32_t instruction;
  MemoryOpKind kind;
  uint32_t first;
  uint32_t bytes;
  uint32_t base_after;  // of the instruction's base register
};

// r0 = 0x08000000, r1 = 0x08000100, r2 = 0x10, sp = 0x03007F00; the
// instruction is at 0x02000000 (r15 reads 0x02000008 in ARM, 0x02000004 in Thumb).
const Case CASES[] = {
    {"strh r3, [r0]", false, 0xE1C030B0, MemoryOpKind::STORE, 0x08000000, 2, 0x08000000},
    {"str r0, [r1], #4", false, 0xE4810004, MemoryOpKind::STORE, 0x08000100, 4, 0x08000104},
    {"str r2, [r1, #-8]!", false, 0xE5212008, MemoryOpKind::STORE, 0x080000F8, 4, 0x080000F8},
    {"strb r0, [r1, r2, lsl #2]", false, 0xE7C10102, MemoryOpKind::STORE, 0x08000140, 1, 0x08000100},
    {"stmia r1!, {r0, r2}", false, 0xE8A10005, MemoryOpKind::STORE, 0x08000100, 8, 0x08000108},
    {"stmdb sp!, {r4, lr}", false, 0xE92D4010, MemoryOpKind::STORE, 0x03007EF8, 8, 0x03007EF8},
    {"ldrh r3, [r1, #2]", false, 0xE1D130B2, MemoryOpKind::LOAD, 0x08000102, 2, 0x08000100},
    {"ldr r5, [pc, #36]", false, 0xE59F5024, MemoryOpKind::LOAD, 0x0200002C, 4, 0x02000008},
    {"mov r0, #5", false, 0xE3A00005, MemoryOpKind::NONE, 0, 0, 0},
    {"strh r0, [r1, #2]", true, 0x8048, MemoryOpKind::STORE, 0x08000102, 2, 0x08000100},
    {"str r0, [r1, r2]", true, 0x5088, MemoryOpKind::STORE, 0x08000110, 4, 0x08000100},
    {"push {r4, lr}", true, 0xB510, MemoryOpKind::STORE, 0x03007EF8, 8, 0x03007EF8},
    {"stmia r1!, {r0, r2}", true, 0xC105, MemoryOpKind::STORE, 0x08000100, 8, 0x08000108},
    {"ldr r1, [pc, #8]", true, 0x4902, MemoryOpKind::LOAD, 0x0200000C, 4, 0x02000004},
};

TEST(MemoryInstruction, DecodesWhereEachAccessGoes) {
  uint32_t regs[16] = {0x08000000, 0x08000100, 0x10};
  regs[13] = 0x03007F00;
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.text);
    const MemoryInstruction op =
        c.thumb ? decode_thumb(static_cast<uint16_t>(c.instruction)) : decode_arm(c.instruction);
    ASSERT_EQ(op.kind, c.kind);
    if (c.kind == MemoryOpKind::NONE) continue;
    const uint32_t pc_value = c.thumb ? 0x02000004 : 0x02000008;
    const AccessRange range = access_range(op, regs, pc_value);
    EXPECT_EQ(range.first, c.first);
    EXPECT_EQ(range.bytes, c.bytes);
    EXPECT_EQ(base_after(op, regs, pc_value), c.base_after);
  }
}

}  // namespace
}  // namespace tethrasim::test
