// What one ARMv4T instruction (ARM or Thumb) costs on the ARM7TDMI, in the
// terms the virtual clock charges it: its fetch (an S cycle, or an N cycle
// after a store's data access), its data accesses (the MemoryInstruction),
// internal cycles, multiplier cycles that depend on an operand's value, and
// whether it writes the PC (then one N and one S fetch at the target).
//
// The figures are the ARM7TDMI's instruction timings: data processing 1S
// (+1I with a register-specified shift); MUL/MLA 1S+mI (MLA +1I, the long
// forms +1I more); LDR 1S+1N+1I; STR 2N; LDM nS+1N+1I; STM (n-1)S+2N;
// SWP 1S+2N+1I; B, BL, BX, SWI 2S+1N; a PC write +1S+1N. An instruction
// whose condition fails costs 1S.
#pragma once

#include <cstdint>

#include "machine/memory_instruction.h"

namespace tethrasim {

struct InstructionTiming {
  enum class Multiply : uint8_t { NONE, SIGNED, UNSIGNED_LONG };

  MemoryInstruction mem;  // the data accesses (kind NONE: none)
  uint8_t internal = 0;   // I cycles that do not depend on values
  Multiply multiply = Multiply::NONE;
  uint8_t multiplier = 0;    // the register whose value sets m
  bool writes_pc = false;    // a branch or another write of r15, when it runs
  bool exception = false;    // SWI: the vector's N and S fetches, when it runs
  bool conditional = false;  // may be skipped by its condition (mem.cond)
  bool sets_flags = false;   // may change the condition flags
};

InstructionTiming time_arm(uint32_t instruction);
InstructionTiming time_thumb(uint16_t instruction);

// The multiplier's early termination: m = 1 when bits 31-8 of `value` are all
// 0 or all 1, 2 when bits 31-16 are, 3 when bits 31-24 are, else 4. The
// unsigned long forms count only all-zero bytes.
unsigned multiplier_cycles(uint32_t value, bool unsigned_long);

}  // namespace tethrasim
