/*
 * Advances the cartridge clock for ROM accesses that the emulator serves from mapped memory, where
 * no bus call would count them. enter_block finds or builds a Plan for the block, charges its
 * instruction fetches, then works out each planned load's address and charges those that land in
 * memory stretches. decode builds the plan by following register values through the block, so the
 * cost of analysis is paid once per cached block. enter_block has to run before the block's first
 * instruction, because it reads registers as the block's starting values.
 */
#include "machine/rom_read_charge.h"

#include <unicorn/unicorn.h>

#include <bit>

#include "machine/uc_registers.h"

namespace tethrasim {

namespace {

using Source = RomReadCharge::Source;

// Arithmetic wraps at 32 bits, so callers subtract by passing 0u - n: 0x10 plus 0xFFFFFFFC is 0xC.
// UNKNOWN stays UNKNOWN.
Source plus(Source s, uint32_t n) {
  if (s.kind != Source::UNKNOWN) s.value += n;
  return s;
}

// Moves of a constant and additions of one, which carry where a register's
// value comes from; false for anything else.
bool simple_arithmetic(uint32_t i, bool thumb, const std::array<Source, 16>& src, uint32_t pc_value, uint8_t& rd,
                       Source& out) {
  auto source = [&](uint32_t r) { return r == 15 ? Source{Source::CONSTANT, pc_value} : src[r]; };
  if (thumb) {
    if ((i & 0xE000) == 0x2000) {  // MOV, ADD, SUB Rd, #imm8
      rd = static_cast<uint8_t>((i >> 8) & 7);
      uint32_t imm = i & 0xFF;
      switch ((i >> 11) & 3) {
        case 0:
          out = {Source::CONSTANT, imm};
          return true;
        case 2:
          out = plus(src[rd], imm);
          return true;
        case 3:
          out = plus(src[rd], 0u - imm);
          return true;
        // The remaining case is CMP, which writes no register.
        default:
          return false;
      }
    }
    if ((i & 0xFC00) == 0x1C00) {  // ADD, SUB Rd, Rs, #imm3
      rd = static_cast<uint8_t>(i & 7);
      uint32_t imm = (i >> 6) & 7;
      out = plus(src[(i >> 3) & 7], (i & 0x0200) ? 0u - imm : imm);
      return true;
    }
    if ((i & 0xFF00) == 0x4600) {  // MOV Rd, Rs (high registers)
      rd = static_cast<uint8_t>((i & 7) | ((i >> 4) & 8));
      out = source((i >> 3) & 15);
      // A move into r15 is a jump, not a value to follow.
      return rd != 15;
    }
    if ((i & 0xF800) == 0xA000) {  // ADD Rd, PC, #imm
      rd = static_cast<uint8_t>((i >> 8) & 7);
      out = {Source::CONSTANT, pc_value + (i & 0xFF) * 4};
      return true;
    }
    return false;
  }
  if ((i >> 28) != 14) return false;  // conditional: the value depends on the flags
  rd = static_cast<uint8_t>((i >> 12) & 15);
  if (rd == 15) return false;
  // The mask accepts only an unshifted register; a shifted one ends in false.
  if ((i & 0x0FE00FF0) == 0x01A00000) {  // MOV Rd, Rm
    out = source(i & 15);
    return true;
  }
  if ((i & 0x0E000000) != 0x02000000) return false;  // data processing with an immediate
  // The 4-bit rotation counts in steps of two: low bits 0x402 rotate 2 right by 8, giving
  // 0x02000000.
  uint32_t imm = std::rotr(i & 0xFF, static_cast<int>(((i >> 8) & 15) * 2));
  switch ((i >> 21) & 15) {
    case 13:
      out = {Source::CONSTANT, imm};
      return true;  // MOV
    case 4:
      out = plus(source((i >> 16) & 15), imm);
      return true;  // ADD
    case 2:
      out = plus(source((i >> 16) & 15), 0u - imm);
      return true;  // SUB
    default:
      return false;
  }
}

}  // namespace

// Plans are matched by address and size alone and hold values read from memory, so they must be
// dropped when the code changes. The marker is odd, which no block address can be, so the next
// entry decodes afresh.
void RomReadCharge::forget_code() {
  for (auto& p : plans_) p.address = 0xFFFFFFFF;
}

void RomReadCharge::decode(Plan& plan, uint32_t address, uint32_t size, bool thumb) {
  plan = Plan{};
  plan.address = address;
  plan.size = size;
  plan.thumb = thumb;
  std::array<Source, 16> src{};
  const uint32_t step = thumb ? 2 : 4;
  // Comparing the distance rather than an end address keeps the loop correct even if address +
  // size wraps.
  for (uint32_t at = address; at - address < size; at += step) {
    uint32_t word = 0;
    if (uc_mem_read(uc_, at, &word, step) != UC_ERR_OK) break;
    const MemoryInstruction op = thumb ? decode_thumb(static_cast<uint16_t>(word)) : decode_arm(word);
    const uint32_t pc_value = thumb ? ((at + 4) & ~3u) : at + 8;
    auto source = [&](uint8_t r) { return r == 15 ? Source{Source::CONSTANT, pc_value} : src[r]; };

    Source loaded{Source::UNKNOWN, 0};
    if (op.kind == MemoryOpKind::LOAD || op.kind == MemoryOpKind::SWAP) {
      const Source base = source(op.base);
      const Source offset = op.reg_offset ? source(op.offset_reg) : Source{Source::CONSTANT, 0};
      // A load with an unknown address, or beyond MAX_LOADS, is left out of the plan and not
      // charged, but its effect on the registers is still followed below.
      if (base.kind != Source::UNKNOWN && offset.kind != Source::UNKNOWN && plan.loads < MAX_LOADS) {
        plan.load[plan.loads++] = {op, base, offset, pc_value};
        if (base.kind == Source::ENTRY) plan.entry_registers |= static_cast<uint16_t>(1u << op.base);
        if (op.reg_offset && offset.kind == Source::ENTRY)
          plan.entry_registers |= static_cast<uint16_t>(1u << op.offset_reg);
      }
      // A literal: the register holds a constant from here on.
      if (op.base == 15 && !op.reg_offset && !op.block && op.size == 4 && op.kind == MemoryOpKind::LOAD) {
        // Zeros are enough, since the address comes from pc_value and the immediate alone.
        const uint32_t none[16] = {};
        uint32_t value = 0;
        if (uc_mem_read(uc_, access_range(op, none, pc_value).first, &value, 4) == UC_ERR_OK)
          loaded = {Source::CONSTANT, value};
      }
    }
    Source base_after{Source::UNKNOWN, 0};
    // Only a fixed step can be followed: three registers in a block move the base by 12. A
    // register offset leaves the base UNKNOWN.
    if (op.kind != MemoryOpKind::NONE && op.writeback && !op.reg_offset) {
      const uint32_t moved = op.block ? op.count * 4u : op.imm;
      base_after = plus(source(op.base), op.up ? moved : 0u - moved);
    }
    uint8_t rd = 0;
    Source result;
    // Evaluated before the written registers are cleared, because ADD Rd, Rd, #n needs the old
    // value of Rd.
    const bool arithmetic = op.kind == MemoryOpKind::NONE && simple_arithmetic(word, thumb, src, pc_value, rd, result);
    for (int r = 0; r < 16; ++r)
      if (op.writes & (1u << r)) src[r] = {Source::UNKNOWN, 0};
    if (op.writeback) src[op.base] = base_after;
    if (loaded.kind != Source::UNKNOWN) src[op.rd] = loaded;
    if (arithmetic) src[rd] = result;
  }
}

void RomReadCharge::charge(uint32_t address, unsigned size, unsigned count) {
  // Widened before multiplying so the product cannot overflow 32 bits.
  cart_.clock().advance(uint64_t{cart_.access_cycles(address, size)} * count);
}

void RomReadCharge::enter_block(uint32_t address, uint32_t size) {
  Plan& plan = plans_[(address >> 1) % PLANS];
  // Each address has one slot, so blocks that share it simply replace one another's plan.
  if (plan.address != address || plan.size != size) {
    uint32_t cpsr = 0;
    // Bit 5 of CPSR is the Thumb state, which sets the instruction width for decoding.
    uc_reg_read(uc_, UC_ARM_REG_CPSR, &cpsr);
    decode(plan, address, size, (cpsr & 0x20) != 0);
  }
  // Each instruction fetched from the ROM costs its access; one cycle of it
  // is counted with the instruction already.
  if (rom_.is_memory(address)) {
    const unsigned width = plan.thumb ? 2 : 4;
    // At 5 cycles an access, a 12-byte ARM block adds 4 * 3 = 12 cycles.
    cart_.clock().advance(uint64_t{cart_.access_cycles(address, width) - 1} * (size / width));
  }
  if (plan.loads == 0) return;
  uint32_t entry[16] = {};
  // Clears the lowest set bit each round, so only the registers the plan needs are read from the
  // emulator.
  for (uint16_t regs = plan.entry_registers; regs != 0; regs &= static_cast<uint16_t>(regs - 1)) {
    const int r = std::countr_zero(regs);
    uc_reg_read(uc_, uc_arm_register(r), &entry[r]);
  }
  auto value = [&](const Source& s, uint8_t r) { return s.kind == Source::CONSTANT ? s.value : entry[r] + s.value; };
  for (unsigned k = 0; k < plan.loads; ++k) {
    const Load& load = plan.load[k];
    uint32_t regs[16] = {};
    // The offset goes in first: with an immediate offset, offset_reg is 0 and this stores a zero
    // in regs[0], which a base of r0 must then overwrite.
    regs[load.op.offset_reg] = value(load.offset, load.op.offset_reg);
    if (load.op.base != 15) regs[load.op.base] = value(load.base, load.op.base);
    const AccessRange range = access_range(load.op, regs, load.pc_value);
    // Judged by the lowest address; loads from device stretches reach the cartridge through the
    // bus instead.
    if (!rom_.is_memory(range.first)) continue;
    if (load.op.block) {
      charge(range.first, 4, load.op.count);
    } else {
      charge(range.first, load.op.size, 1);
    }
  }
}

}  // namespace tethrasim
