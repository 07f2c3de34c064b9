/*
 * Sorts an instruction word by its bit patterns into the costs that can be known without register
 * values. time_arm and time_thumb first decode the data access, then walk a chain of tests in
 * which the first match decides, and time_memory fills in what follows from a load or swap. A word
 * that matches nothing keeps the defaults. multiplier_cycles stands apart because it needs the
 * operand's value, from the register named in `multiplier`.
 */
#include "machine/instruction_timing.h"

namespace tethrasim {

namespace {
constexpr uint32_t bits(uint32_t v, int hi, int lo) { return (v >> lo) & ((1u << (hi - lo + 1)) - 1); }

// The timing that follows from the data access alone.
void time_memory(InstructionTiming& t) {
  // Needs t.mem decoded already. Stores keep internal at 0; a block load writes the PC when bit 15
  // of its list is set.
  const MemoryInstruction& m = t.mem;
  if (m.kind == MemoryOpKind::LOAD || m.kind == MemoryOpKind::SWAP) t.internal = 1;
  if (m.kind == MemoryOpKind::LOAD) t.writes_pc = m.block ? (m.list & 0x8000) != 0 : m.rd == 15;
}
}  // namespace

unsigned multiplier_cycles(uint32_t value, bool unsigned_long) {
  unsigned m = 4;
  // Each pass tests the bits from `top` up. 0x00001234 passes at 24 and 16 but not at 8, giving 2;
  // 0xFFFFFF80 gives 1 when signed and 4 as unsigned long.
  for (unsigned top = 24; top >= 8; top -= 8) {
    const uint32_t high = value >> top;
    const bool all_zero = high == 0;
    const bool all_one = !unsigned_long && high == (0xFFFFFFFFu >> top);
    if (!all_zero && !all_one) break;
    --m;
  }
  return m;
}

InstructionTiming time_arm(uint32_t i) {
  InstructionTiming t;
  t.mem = decode_arm(i);
  t.conditional = t.mem.cond != 14;
  const uint32_t group = bits(i, 27, 25);
  // Must precede the MSR test, whose pattern a BX word also fits; the PC write would be lost.
  // Swaps and multiplies likewise come before data processing, since their bits 27-25 are 0 too.
  if ((i & 0x0FFFFFF0) == 0x012FFF10) {  // BX
    t.writes_pc = true;
  } else if ((i & 0x0FB00FF0) == 0x01000090) {  // SWP
    time_memory(t);
  } else if ((i & 0x0FC000F0) == 0x00000090) {  // MUL, MLA
    t.multiply = InstructionTiming::Multiply::SIGNED;
    t.multiplier = static_cast<uint8_t>(bits(i, 11, 8));
    t.internal = (i & (1u << 21)) ? 1 : 0;
    t.sets_flags = i & (1u << 20);
  } else if ((i & 0x0F8000F0) == 0x00800090) {  // UMULL, UMLAL, SMULL, SMLAL
    const bool is_unsigned = !(i & (1u << 22));
    t.multiply = is_unsigned ? InstructionTiming::Multiply::UNSIGNED_LONG : InstructionTiming::Multiply::SIGNED;
    t.multiplier = static_cast<uint8_t>(bits(i, 11, 8));
    // Bit 21 is the accumulate bit, worth one more cycle.
    t.internal = (i & (1u << 21)) ? 2 : 1;
    t.sets_flags = i & (1u << 20);
  } else if (t.mem.kind != MemoryOpKind::NONE) {  // loads and stores
    time_memory(t);
  } else if ((i & 0x0FBF0FFF) == 0x010F0000) {  // MRS
  } else if ((i & 0x0DB0F000) == 0x0120F000) {  // MSR
    // Bit 20 is clear in an MSR, so the data processing branch would report the flags as
    // untouched.
    t.sets_flags = !(i & (1u << 22));           // to the CPSR
  } else if (group <= 1) {                      // data processing
    const uint32_t opcode = bits(i, 24, 21);
    // TST, TEQ, CMP and CMN have no destination, so 15 in that field is no PC write.
    const bool compare = opcode >= 8 && opcode <= 11;
    if (!(i & (1u << 25)) && (i & (1u << 4))) t.internal = 1;  // shift by a register
    t.sets_flags = i & (1u << 20);
    t.writes_pc = !compare && bits(i, 15, 12) == 15;
  } else if (group == 5) {  // B, BL
    t.writes_pc = true;
  } else if (bits(i, 27, 24) == 15) {  // SWI
    t.exception = true;
  }
  return t;
}

InstructionTiming time_thumb(uint16_t i) {
  InstructionTiming t;
  t.mem = decode_thumb(i);
  if (t.mem.kind != MemoryOpKind::NONE) {
    time_memory(t);
  } else if ((i & 0xE000) == 0x0000 || (i & 0xE000) == 0x2000) {  // shifts, add/sub, immediates
    t.sets_flags = true;
  } else if ((i & 0xFC00) == 0x4000) {  // ALU
    const uint32_t op = bits(i, 9, 6);
    t.sets_flags = true;
    if (op == 2 || op == 3 || op == 4 || op == 7) t.internal = 1;  // shift by a register
    if (op == 13) {                                                // MUL Rd, Rs: Rd = Rs * Rd
      t.multiply = InstructionTiming::Multiply::SIGNED;
      // Rd is both multiplier and result, so its value has to be read before the instruction runs.
      t.multiplier = static_cast<uint8_t>(i & 7);
    }
  } else if ((i & 0xFC00) == 0x4400) {  // high registers, BX
    const uint32_t op = bits(i, 9, 8);
    // Bit 7 supplies the register's bit 3: 0x4687 (mov pc, r0) gives 7 | 8 = 15.
    const uint32_t rd = (i & 7) | ((i >> 4) & 8);
    if (op == 1) t.sets_flags = true;  // CMP
    t.writes_pc = op == 3 || ((op == 0 || op == 2) && rd == 15);
  } else if ((i & 0xF000) == 0xD000) {
    const uint32_t cond = bits(i, 11, 8);
    if (cond == 15) {
      t.exception = true;  // SWI
    } else if (cond != 14) {
      t.writes_pc = true;  // conditional branch
      t.conditional = true;
      // Stored in mem although there is no data access, because that is where the condition of a
      // `conditional` instruction is looked up.
      t.mem.cond = static_cast<uint8_t>(cond);
    }
  } else if ((i & 0xF800) == 0xE000 || (i & 0xF800) == 0xF800) {  // B; the second half of BL
    // The first half of a BL only sets LR, so it falls through with the defaults.
    t.writes_pc = true;
  }
  return t;
}

}  // namespace tethrasim
