/*
 * Turns an ARM or Thumb instruction word into a MemoryInstruction, then works out addresses from
 * it. decode_arm and decode_thumb test bit patterns in a fixed order and fill in the kind of
 * access, its addressing fields and the mask of changed registers; an instruction without a memory
 * access keeps kind NONE but still reports its writes. access_range and base_after combine that
 * record with register values taken before the instruction ran. Nothing here keeps state between
 * calls, and condition_passes is separate because decoding ignores whether the instruction would
 * execute.
 */
#include "machine/memory_instruction.h"

#include <algorithm>
#include <bit>

namespace tethrasim {

namespace {

constexpr uint16_t reg_bit(uint32_t r) { return static_cast<uint16_t>(1u << (r & 15)); }
// Both ends are inclusive: bits(0xE5912004, 19, 16) is 1. The field must be narrower than 32 bits,
// or the mask's shift is undefined.
constexpr uint32_t bits(uint32_t v, int hi, int lo) { return (v >> lo) & ((1u << (hi - lo + 1)) - 1); }

// For 0xE92D4010 this gives a store with base 13, pre set, up clear, writeback set, list 0x4010
// and count 2; writes holds just r13, since a store changes no listed register.
MemoryInstruction block_transfer(uint32_t i) {
  MemoryInstruction op;
  bool load = i & (1u << 20);
  op.kind = load ? MemoryOpKind::LOAD : MemoryOpKind::STORE;
  op.block = true;
  op.base = static_cast<uint8_t>(bits(i, 19, 16));
  op.pre = i & (1u << 24);
  op.up = i & (1u << 23);
  op.writeback = i & (1u << 21);
  uint16_t list = static_cast<uint16_t>(i & 0xFFFF);
  op.list = list;
  op.count = static_cast<uint8_t>(std::popcount(list));
  if (op.count == 0) op.count = 1;
  // Bit n of the list already stands for rn, so it merges into the mask without conversion.
  if (load) op.writes |= list;
  if (op.writeback) op.writes |= reg_bit(op.base);
  return op;
}

MemoryInstruction single_transfer(uint32_t i) {
  MemoryInstruction op;
  bool load = i & (1u << 20);
  op.kind = load ? MemoryOpKind::LOAD : MemoryOpKind::STORE;
  op.size = (i & (1u << 22)) ? 1 : 4;
  op.base = static_cast<uint8_t>(bits(i, 19, 16));
  op.rd = static_cast<uint8_t>(bits(i, 15, 12));
  op.pre = i & (1u << 24);
  op.up = i & (1u << 23);
  // A post-indexed transfer (bit 24 clear) updates its base whatever bit 21 says; bit 21 asks for
  // writeback only in the pre-indexed form.
  op.writeback = !op.pre || (i & (1u << 21));
  // Here a set bit 25 selects the register offset, the reverse of its meaning in data processing.
  if (i & (1u << 25)) {
    op.reg_offset = true;
    op.offset_reg = static_cast<uint8_t>(bits(i, 3, 0));
    op.shift_type = static_cast<uint8_t>(bits(i, 6, 5));
    op.shift_amount = static_cast<uint8_t>(bits(i, 11, 7));
  } else {
    op.imm = bits(i, 11, 0);
  }
  if (load) op.writes |= reg_bit(bits(i, 15, 12));
  if (op.writeback) op.writes |= reg_bit(op.base);
  return op;
}

MemoryInstruction halfword_transfer(uint32_t i) {
  MemoryInstruction op;
  bool load = i & (1u << 20);
  uint32_t sh = bits(i, 6, 5);
  op.kind = load ? MemoryOpKind::LOAD : MemoryOpKind::STORE;
  // The caller has excluded sh 0, leaving 1 for an unsigned halfword, 2 for a signed byte and 3
  // for a signed halfword.
  op.size = sh == 2 ? 1 : 2;
  op.base = static_cast<uint8_t>(bits(i, 19, 16));
  op.rd = static_cast<uint8_t>(bits(i, 15, 12));
  op.pre = i & (1u << 24);
  op.up = i & (1u << 23);
  op.writeback = !op.pre || (i & (1u << 21));
  if (i & (1u << 22)) {
    // The 8-bit offset is split around the sh bits: a high nibble of 1 and a low nibble of 2 make
    // 0x12.
    op.imm = (bits(i, 11, 8) << 4) | bits(i, 3, 0);
  } else {
    // This form has no shift; the zero defaults make shifted_offset return the register unchanged.
    op.reg_offset = true;
    op.offset_reg = static_cast<uint8_t>(bits(i, 3, 0));
  }
  if (load) op.writes |= reg_bit(bits(i, 15, 12));
  if (op.writeback) op.writes |= reg_bit(op.base);
  return op;
}

}  // namespace

// The special patterns come before data processing because they share its group numbers. A MUL,
// for example, would otherwise pass for an AND and mark bits 15-12 instead of its real destination
// in bits 19-16.
MemoryInstruction decode_arm(uint32_t i) {
  MemoryInstruction op;
  uint8_t cond = static_cast<uint8_t>(i >> 28);
  uint32_t group = bits(i, 27, 25);
  if ((i & 0x0FFFFFF0) == 0x012FFF10) {  // BX
    op = {};
  } else if ((i & 0x0FB00FF0) == 0x01000090) {  // SWP, SWPB
    op.kind = MemoryOpKind::SWAP;
    op.size = (i & (1u << 22)) ? 1 : 4;
    op.base = static_cast<uint8_t>(bits(i, 19, 16));
    op.rd = static_cast<uint8_t>(bits(i, 15, 12));
    op.writes = reg_bit(bits(i, 15, 12));
  } else if ((i & 0x0FC000F0) == 0x00000090) {  // MUL, MLA
    op.writes = reg_bit(bits(i, 19, 16));
  } else if ((i & 0x0F8000F0) == 0x00800090) {  // long multiplies
    op.writes = reg_bit(bits(i, 19, 16)) | reg_bit(bits(i, 15, 12));
  } else if ((i & 0x0E000090) == 0x00000090 && bits(i, 6, 5) != 0) {
    op = halfword_transfer(i);
  } else if ((i & 0x0FBF0FFF) == 0x010F0000) {  // MRS
    op.writes = reg_bit(bits(i, 15, 12));
  } else if ((i & 0x0DB0F000) == 0x0120F000) {  // MSR
    op = {};
  } else if (group <= 1) {  // data processing
    uint32_t opcode = bits(i, 24, 21);
    // Opcodes 8 to 11 are TST, TEQ, CMP and CMN, which set flags and leave the register field
    // unused.
    if (opcode < 8 || opcode > 11) op.writes = reg_bit(bits(i, 15, 12));
  } else if (group == 2 || group == 3) {
    op = single_transfer(i);
  } else if (group == 4) {
    op = block_transfer(i);
  } else if (group == 5 && (i & (1u << 24))) {  // BL
    op.writes = reg_bit(14);
  }
  // Set last, because the branches that assign a whole new record to op put cond back to its
  // default of 14.
  op.cond = cond;
  return op;
}

MemoryInstruction decode_thumb(uint16_t i) {
  MemoryInstruction op;
  // Fills in everything but the offset, which the caller adds afterwards. The defaults pre and up
  // stay set, so the address is base plus offset, with no writeback.
  auto load_store = [&op](bool load, uint8_t size, uint32_t rd, uint32_t rb) {
    op.kind = load ? MemoryOpKind::LOAD : MemoryOpKind::STORE;
    op.size = size;
    op.base = static_cast<uint8_t>(rb);
    op.rd = static_cast<uint8_t>(rd);
    if (load) op.writes = reg_bit(rd);
  };
  if ((i & 0xF800) == 0x1800 || (i & 0xE000) == 0x0000) {  // add/sub, shifts
    op.writes = reg_bit(i & 7);
  } else if ((i & 0xE000) == 0x2000) {  // mov/cmp/add/sub immediate
    if (bits(i, 12, 11) != 1) op.writes = reg_bit(bits(i, 10, 8));
  } else if ((i & 0xFC00) == 0x4000) {  // ALU
    uint32_t alu = bits(i, 9, 6);
    // TST, CMP and CMN only set flags.
    if (alu != 8 && alu != 10 && alu != 11) op.writes = reg_bit(i & 7);
  } else if ((i & 0xFC00) == 0x4400) {  // hi registers, BX
    uint32_t hop = bits(i, 9, 8);
    // Bit 7 supplies the destination's fourth bit: 0x4688 has low bits 0 and bit 7 set, so it
    // writes r8. The other two values of hop are CMP and BX.
    if (hop == 0 || hop == 2) op.writes = reg_bit((i & 7) | ((i >> 4) & 8));
  } else if ((i & 0xF800) == 0x4800) {  // LDR Rd, [PC, #imm]
    load_store(true, 4, bits(i, 10, 8), 15);
    op.imm = (i & 0xFF) * 4u;
  } else if ((i & 0xF000) == 0x5000) {  // register offset
    // Indexed by form: STR, STRH, STRB, LDRSB, LDR, LDRH, LDRB, LDRSH. The loads therefore begin
    // at 3.
    static constexpr uint8_t SIZES[8] = {4, 2, 1, 1, 4, 2, 1, 2};
    uint32_t form = bits(i, 11, 9);
    load_store(form >= 3, SIZES[form], i & 7, bits(i, 5, 3));
    op.reg_offset = true;
    op.offset_reg = static_cast<uint8_t>(bits(i, 8, 6));
  } else if ((i & 0xE000) == 0x6000) {  // immediate offset, word or byte
    bool byte = i & (1u << 12);
    load_store(i & (1u << 11), byte ? 1 : 4, i & 7, bits(i, 5, 3));
    // The field counts units of the transfer size: 3 means 12 bytes for a word and 3 for a byte.
    op.imm = bits(i, 10, 6) * (byte ? 1u : 4u);
  } else if ((i & 0xF000) == 0x8000) {  // halfword, immediate offset
    load_store(i & (1u << 11), 2, i & 7, bits(i, 5, 3));
    op.imm = bits(i, 10, 6) * 2u;
  } else if ((i & 0xF000) == 0x9000) {  // SP-relative
    load_store(i & (1u << 11), 4, bits(i, 10, 8), 13);
    op.imm = (i & 0xFF) * 4u;
  } else if ((i & 0xF000) == 0xA000) {  // ADD Rd, PC or SP
    op.writes = reg_bit(bits(i, 10, 8));
  } else if ((i & 0xFF00) == 0xB000) {  // ADD SP, #imm
    op.writes = reg_bit(13);
  } else if ((i & 0xF600) == 0xB400) {  // PUSH, POP
    bool pop = i & (1u << 11);
    // Bit 8 adds lr to a push and pc to a pop, so 0xB510 stores list 0x4010.
    uint16_t list = static_cast<uint16_t>((i & 0xFF) | ((i & 0x100) ? (pop ? 0x8000 : 0x4000) : 0));
    op.kind = pop ? MemoryOpKind::LOAD : MemoryOpKind::STORE;
    op.block = true;
    op.list = list;
    op.base = 13;
    // A push decrements before storing and a pop increments after loading, so both ranges start at
    // the lower stack address.
    op.pre = !pop;
    op.up = pop;
    op.writeback = true;
    op.count = static_cast<uint8_t>(std::max(1, std::popcount(list)));
    op.writes = static_cast<uint16_t>(reg_bit(13) | (pop ? list : 0));
  } else if ((i & 0xF000) == 0xC000) {  // LDMIA, STMIA
    bool load = i & (1u << 11);
    uint16_t list = static_cast<uint16_t>(i & 0xFF);
    op.kind = load ? MemoryOpKind::LOAD : MemoryOpKind::STORE;
    op.block = true;
    op.list = list;
    op.base = static_cast<uint8_t>(bits(i, 10, 8));
    // pre defaults to true and has to be cleared; up is already true.
    op.pre = false;
    op.writeback = true;
    op.count = static_cast<uint8_t>(std::max(1, std::popcount(list)));
    op.writes = static_cast<uint16_t>(reg_bit(op.base) | (load ? list : 0));
  } else if ((i & 0xF000) == 0xF000) {  // BL, either half
    op.writes = reg_bit(14);
  }
  return op;
}

AccessRange access_range(const MemoryInstruction& op, const uint32_t regs[16], uint32_t pc_value) {
  // offset_reg is 0 when there is no register offset, so this index stays valid and the value is
  // ignored.
  return access_range_of(op, regs[op.base], regs[op.offset_reg], pc_value);
}

uint32_t base_after(const MemoryInstruction& op, const uint32_t regs[16], uint32_t pc_value) {
  uint32_t base = op.base == 15 ? pc_value : regs[op.base];
  if (!op.writeback) return base;
  // The base moves by the whole list, whether the offset applies before or after: pushing two
  // registers from 0x1000 leaves 0xFF8.
  if (op.block) return op.up ? base + op.count * 4u : base - op.count * 4u;
  uint32_t offset = op.reg_offset ? shifted_offset(regs[op.offset_reg], op.shift_type, op.shift_amount) : op.imm;
  return op.up ? base + offset : base - offset;
}

bool condition_passes(uint8_t cond, uint32_t cpsr) {
  bool n = cpsr & (1u << 31), z = cpsr & (1u << 30), c = cpsr & (1u << 29), v = cpsr & (1u << 28);
  switch (cond) {
    case 0x0:
      return z;
    case 0x1:
      return !z;
    case 0x2:
      return c;
    case 0x3:
      return !c;
    case 0x4:
      return n;
    case 0x5:
      return !n;
    case 0x6:
      return v;
    case 0x7:
      return !v;
    case 0x8:
      return c && !z;
    case 0x9:
      return !c || z;
    case 0xA:
      // Signed comparisons test n against v because overflow flips the sign: comparing 0x80000000
      // with 1 clears n but sets v, and n != v still reads as less than.
      return n == v;
    case 0xB:
      return n != v;
    case 0xC:
      return !z && n == v;
    case 0xD:
      return z || n != v;
    default:
      return true;
  }
}

}  // namespace tethrasim
