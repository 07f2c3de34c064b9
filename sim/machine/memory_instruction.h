// The memory accesses of one ARMv4T instruction (ARM or Thumb), decoded far
// enough to say where it reads or writes from the registers it starts with,
// and which registers it changes. The machine uses it to find the store that
// faulted in a translated block (the emulator reports only the block's start)
// and to charge the cartridge's wait states for loads that memory serves.
//
// Not decoded: coprocessor transfers, and the user-bank forms of LDM/STM (their
// addresses are decoded, the bank is not). Conditions are decoded, not evaluated here.
#pragma once

#include <bit>
#include <cstdint>

namespace tethrasim {

enum class MemoryOpKind : uint8_t { NONE, LOAD, STORE, SWAP };

struct MemoryInstruction {
  MemoryOpKind kind = MemoryOpKind::NONE;
  uint8_t cond = 14;  // ARM condition field (Thumb: always)
  uint8_t size = 4;   // bytes per transfer
  uint8_t count = 1;  // transfers (LDM/STM: registers in the list)
  uint8_t base = 0;   // Rn; 15 reads as the instruction's address + 8 (ARM) or + 4 word-aligned (Thumb)
  uint8_t rd = 0;     // the register loaded or stored (single transfers)
  uint16_t list = 0;  // the registers loaded or stored (LDM/STM, PUSH/POP)
  bool pre = true;    // offset applied before the access
  bool up = true;     // offset added (else subtracted)
  bool writeback = false;
  bool block = false;  // LDM/STM
  bool reg_offset = false;
  uint8_t offset_reg = 0;
  uint8_t shift_type = 0;  // 0 LSL, 1 LSR, 2 ASR, 3 ROR (register offsets of ARM LDR/STR)
  uint8_t shift_amount = 0;
  uint32_t imm = 0;
  uint16_t writes = 0;  // registers the instruction may change (bit n: rn), writeback included
};

// A register offset's value after its shift (RRX as LSR 1: the carry is not known here).
inline uint32_t shifted_offset(uint32_t v, uint8_t type, uint8_t amount) {
  switch (type) {
    case 0:
      return v << amount;
    case 1:
      return amount ? v >> amount : 0;
    case 2:
      return amount ? static_cast<uint32_t>(static_cast<int32_t>(v) >> amount) : ((v & 0x80000000u) ? ~0u : 0);
    default:
      return amount ? std::rotr(v, amount) : v >> 1;
  }
}

MemoryInstruction decode_arm(uint32_t instruction);
MemoryInstruction decode_thumb(uint16_t instruction);

// The lowest address the access touches and the bytes it spans, from the
// registers as they were when the instruction began. `pc_value` is what r15
// reads as.
struct AccessRange {
  uint32_t first;
  uint32_t bytes;
};
AccessRange access_range(const MemoryInstruction& op, const uint32_t regs[16], uint32_t pc_value);
// The same from the values of the base register and the offset register
// (ignored without a register offset) alone: for the clock, which follows
// those two and nothing else of an access, on every block.
inline AccessRange access_range_of(const MemoryInstruction& op, uint32_t base, uint32_t offset_value,
                                   uint32_t pc_value) {
  if (op.base == 15) base = pc_value;
  if (op.block) {
    const uint32_t n = op.count * 4u;
    return {op.up ? (op.pre ? base + 4 : base) : (op.pre ? base - n : base - n + 4), n};
  }
  if (op.kind == MemoryOpKind::SWAP) return {base, op.size};
  const uint32_t offset = op.reg_offset ? shifted_offset(offset_value, op.shift_type, op.shift_amount) : op.imm;
  return {op.pre ? (op.up ? base + offset : base - offset) : base, op.size};
}
// The base register's value after the instruction's writeback.
uint32_t base_after(const MemoryInstruction& op, const uint32_t regs[16], uint32_t pc_value);

// Whether the ARM condition holds for the flags in `cpsr`.
bool condition_passes(uint8_t cond, uint32_t cpsr);

}  // namespace tethrasim
