#include "machine/cycle_cost.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "machine/uc_registers.h"

namespace tethrasim {

namespace {

using ValueSource = CycleCost::ValueSource;

constexpr uint32_t NOT_CUT = 0xFFFFFFFF;
// The exit registers of an item whose values the entry gives: none are read.
constexpr uint32_t NO_REGISTERS[16] = {};

ValueSource plus(ValueSource s, uint32_t n) {
  if (s.kind != ValueSource::UNKNOWN) s.add += n;
  return s;
}

ValueSource constant(uint32_t v) { return {ValueSource::CONSTANT, 0, v}; }

// Moves of a constant and additions of one, which the plan follows; false
// for anything else. `src` gives each register's source before the instruction.
bool simple_arithmetic(uint32_t i, bool thumb, const std::array<ValueSource, 16>& src, uint32_t pc_value, uint8_t& rd,
                       ValueSource& out) {
  auto source = [&](uint32_t r) { return r == 15 ? constant(pc_value) : src[r]; };
  if (thumb) {
    if ((i & 0xE000) == 0x2000) {  // MOV, ADD, SUB Rd, #imm8
      rd = static_cast<uint8_t>((i >> 8) & 7);
      const uint32_t imm = i & 0xFF;
      switch ((i >> 11) & 3) {
        case 0:
          out = constant(imm);
          return true;
        case 2:
          out = plus(src[rd], imm);
          return true;
        case 3:
          out = plus(src[rd], 0u - imm);
          return true;
        default:
          return false;
      }
    }
    if ((i & 0xFC00) == 0x1C00) {  // ADD, SUB Rd, Rs, #imm3
      rd = static_cast<uint8_t>(i & 7);
      const uint32_t imm = (i >> 6) & 7;
      out = plus(src[(i >> 3) & 7], (i & 0x0200) ? 0u - imm : imm);
      return true;
    }
    if ((i & 0xFF00) == 0x4600) {  // MOV Rd, Rs (high registers)
      rd = static_cast<uint8_t>((i & 7) | ((i >> 4) & 8));
      out = source((i >> 3) & 15);
      return rd != 15;
    }
    if ((i & 0xF800) == 0xA000) {  // ADD Rd, PC, #imm
      rd = static_cast<uint8_t>((i >> 8) & 7);
      out = constant(pc_value + (i & 0xFF) * 4);
      return true;
    }
    if ((i & 0xFF00) == 0xB000) {  // ADD, SUB SP, #imm
      rd = 13;
      const uint32_t imm = (i & 0x7F) * 4;
      out = plus(src[13], (i & 0x80) ? 0u - imm : imm);
      return true;
    }
    return false;
  }
  if ((i >> 28) != 14) return false;  // conditional: the value depends on the flags
  rd = static_cast<uint8_t>((i >> 12) & 15);
  if (rd == 15) return false;
  if ((i & 0x0FEF0FF0) == 0x01A00000) {  // MOV Rd, Rm (with or without S)
    out = source(i & 15);
    return true;
  }
  if ((i & 0x0E000000) != 0x02000000) return false;  // data processing with an immediate
  const uint32_t imm = std::rotr(i & 0xFF, static_cast<int>(((i >> 8) & 15) * 2));
  switch ((i >> 21) & 15) {
    case 13:
      out = constant(imm);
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

// The register's value at this instruction, from the registers at entry and exit.
bool resolve(const ValueSource& s, const uint32_t entry[16], const uint32_t exit[16], uint32_t& value) {
  switch (s.kind) {
    case ValueSource::CONSTANT:
      value = s.add;
      return true;
    case ValueSource::ENTRY:
      value = entry[s.reg] + s.add;
      return true;
    case ValueSource::EXIT:
      value = exit[s.reg] + s.add;
      return true;
    default:
      return false;
  }
}

bool device_region(uint32_t address) {
  const uint32_t top = address >> 24;
  return top == 0x04 || top == 0x0E || top == 0x0F;
}
bool rom_region(uint32_t address) { return address >= CART_ROM_BASE && address < CART_SAVE_BASE; }

// The offset register's value for access_range_of: the base's own when the
// two are one register (without a register offset, offset_reg is 0 and means nothing).
uint32_t offset_of(const MemoryInstruction& m, uint32_t base, uint32_t offset) {
  return m.reg_offset && m.offset_reg == m.base ? base : offset;
}

unsigned device_calls_of(const MemoryInstruction& m) {
  return m.block ? m.count : m.kind == MemoryOpKind::SWAP ? 2u : 1u;
}

}  // namespace

CycleCost::CycleCost(uc_struct* uc, Cartridge& cart, const RomMapping& rom, CodeBytes code_bytes, const void* owner)
    : uc_(uc), cart_(cart), rom_(rom), code_bytes_(code_bytes), owner_(owner), plans_(PLANS) {}

uint32_t CycleCost::access_cycles(uint32_t address, unsigned width, unsigned count, bool sequential) const {
  const unsigned units = count * (width == 4 ? 2u : 1u);  // on a 16-bit bus
  switch (address >> 24) {
    case 0x02:  // 256 KB RAM: 16 bits, 2 wait states
      return units * 3;
    case 0x05:  // palette and video RAM: 16 bits, no wait state
    case 0x06:
      return units;
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D: {  // cartridge ROM: 16 bits, wait states per WAITCNT
      const uint32_t s = cart_.sequential_cycles(address);
      return (sequential ? s : cart_.access_cycles(address, 2)) + (units - 1) * s;
    }
    case 0x0E:
    case 0x0F:  // save window: 8 bits, one access whatever the width
      return count * cart_.access_cycles(address, width);
    default:  // 32-bit buses: firmware, 32 KB RAM, I/O, OAM (and the open bus)
      return count;
  }
}

uint32_t CycleCost::fetch_cycles(uint32_t address, bool thumb, bool sequential) const {
  // The two RAMs, where code runs most, without the call: what access_cycles gives them.
  if (address >> 24 == 0x02) return thumb ? 3 : 6;
  if (address >> 24 == 0x03) return 1;
  return access_cycles(address, thumb ? 2 : 4, 1, sequential);
}

void CycleCost::forget_code() {
  for (auto& p : plans_) p.address = 0xFFFFFFFF;
  reached_ = pending_ = nullptr;
  credit_ = 0;
}

bool CycleCost::read_code(uint32_t address, uint32_t size, std::vector<uint8_t>& out) const {
  out.resize(size);
  if (const uint8_t* p = code_bytes_(owner_, address, size)) {
    std::memcpy(out.data(), p, size);
    return true;
  }
  return uc_mem_read(uc_, address, out.data(), size) == UC_ERR_OK;
}

void CycleCost::decode(Plan& plan, uint32_t address, uint32_t size, bool thumb) {
  plan = Plan{};
  plan.address = address;
  plan.size = size;
  plan.thumb = thumb;
  plan.rom_generation = rom_.promotions();
  const uint32_t step = thumb ? 2 : 4;
  if (!read_code(address, size, plan.code)) plan.code.assign(size, 0);
  const unsigned n = size / step;
  std::vector<uint32_t> words(n);
  std::vector<InstructionTiming> timing(n);
  for (unsigned k = 0; k < n; ++k) {
    uint32_t w = 0;
    std::memcpy(&w, plan.code.data() + k * step, step);
    words[k] = w;
    timing[k] = thumb ? time_thumb(static_cast<uint16_t>(w)) : time_arm(w);
  }

  // Backward: how much each register still changes between an instruction's
  // start and the block's exit, where that is a known step.
  struct Step {
    bool known = true;
    uint32_t add = 0;
  };
  std::vector<std::array<Step, 16>> to_exit(n + 1);
  int last_flag_setter = -1;
  for (unsigned k = n; k-- > 0;) {
    to_exit[k] = to_exit[k + 1];
    const InstructionTiming& t = timing[k];
    if (t.sets_flags && last_flag_setter < 0) last_flag_setter = static_cast<int>(k);
    const MemoryInstruction& m = t.mem;
    const uint32_t pc_value = thumb ? ((address + k * step + 4) & ~3u) : address + k * step + 8;
    // The registers as their own sources, so that a step shows as ENTRY + n.
    std::array<ValueSource, 16> self{};
    for (uint8_t r = 0; r < 16; ++r) self[r] = {ValueSource::ENTRY, r, 0};
    uint8_t rd = 0;
    ValueSource result;
    const bool arithmetic =
        m.kind == MemoryOpKind::NONE && simple_arithmetic(words[k], thumb, self, pc_value, rd, result);
    for (int r = 0; r < 16; ++r) {
      if (!(m.writes & (1u << r))) continue;
      Step& s = to_exit[k][r];
      uint32_t moved = 0;
      const bool loaded = m.kind == MemoryOpKind::LOAD && (m.block ? (m.list >> r) & 1 : m.rd == r);
      if (m.writeback && m.base == r && !m.reg_offset && !loaded) {
        moved = m.block ? m.count * 4u : m.imm;
        s.add += m.up ? moved : 0u - moved;
      } else if (arithmetic && rd == r && result.kind == ValueSource::ENTRY && result.reg == r) {
        s.add += result.add;
      } else {
        s.known = false;
      }
    }
  }

  // Forward: each register's source, and each instruction's cost.
  std::array<ValueSource, 16> src{};
  for (uint8_t r = 0; r < 16; ++r) src[r] = {ValueSource::ENTRY, r, 0};
  plan.fixed_before.resize(n + 1);
  const uint32_t fetch_s = fetch_cycles(address, thumb, true);
  const uint32_t fetch_n = fetch_cycles(address, thumb, false);
  for (unsigned k = 0; k < n; ++k) {
    plan.fixed_before[k] = plan.fixed;
    const InstructionTiming& t = timing[k];
    const MemoryInstruction& m = t.mem;
    const uint32_t pc_value = thumb ? ((address + k * step + 4) & ~3u) : address + k * step + 8;
    const bool last = k + 1 == n;
    // What a register holds at this instruction: followed from the entry, or back from the exit.
    auto source = [&](uint8_t r) -> ValueSource {
      if (r == 15) return constant(pc_value);
      if (src[r].kind != ValueSource::UNKNOWN) return src[r];
      if (to_exit[k][r].known) return {ValueSource::EXIT, r, 0u - to_exit[k][r].add};
      return {};
    };

    Item item;
    item.index = static_cast<uint16_t>(k);
    bool dynamic = false;
    uint32_t fixed_if_run = t.internal;
    if (m.kind == MemoryOpKind::STORE) fixed_if_run += fetch_n - fetch_s;
    if (t.exception) fixed_if_run += access_cycles(0, 4, 1, false) + access_cycles(0, 4, 1, true);

    if (m.kind != MemoryOpKind::NONE) {
      const ValueSource base = source(m.base);
      const ValueSource offset = m.reg_offset ? source(m.offset_reg) : constant(0);
      Site site;
      site.index = static_cast<uint16_t>(k);
      site.calls = static_cast<uint8_t>(device_calls_of(m));
      site.lead = plan.fixed + (m.kind == MemoryOpKind::STORE ? fetch_n : fetch_s);
      if (base.kind == ValueSource::CONSTANT && offset.kind == ValueSource::CONSTANT) {
        uint32_t regs[16] = {};
        if (m.reg_offset) regs[m.offset_reg] = offset.add;
        regs[m.base] = base.add;
        const AccessRange range = access_range(m, regs, pc_value);
        const uint32_t at = range.first;
        site.first = range.first;
        site.bytes = range.bytes;
        if (device_region(at)) {
          plan.static_device_calls += device_calls_of(m);  // the device charges it
          plan.sites.push_back(site);
        } else if (!rom_region(at)) {
          fixed_if_run += m.kind == MemoryOpKind::SWAP ? 2 * access_cycles(at, m.size, 1, false)
                                                       : access_cycles(at, m.block ? 4 : m.size, m.count, false);
        } else {
          dynamic = true;  // memory or a device: known only when it runs
          plan.sites.push_back(site);
        }
      } else {
        dynamic = true;
        site.where = Site::BY_ITEM;
        site.item = static_cast<uint16_t>(plan.items.size());
        plan.sites.push_back(site);
      }
      if (dynamic) {
        item.mem = m;
        item.base = base;
        item.offset = offset;
        item.pc_value = pc_value;
        for (const ValueSource* s : {&base, &offset}) {
          if (s->kind == ValueSource::ENTRY) plan.entry_registers |= static_cast<uint16_t>(1u << s->reg);
          if (s->kind == ValueSource::EXIT) plan.exit_registers |= static_cast<uint16_t>(1u << s->reg);
        }
      }
    }
    if (t.multiply != InstructionTiming::Multiply::NONE) {
      const ValueSource v = source(t.multiplier);
      const bool is_unsigned = t.multiply == InstructionTiming::Multiply::UNSIGNED_LONG;
      if (v.kind == ValueSource::CONSTANT) {
        fixed_if_run += multiplier_cycles(v.add, is_unsigned);
      } else if (v.kind == ValueSource::UNKNOWN) {
        fixed_if_run += 4;
      } else {
        dynamic = true;
        item.multiply = t.multiply;
        item.multiplier = v;
        if (v.kind == ValueSource::ENTRY) plan.entry_registers |= static_cast<uint16_t>(1u << v.reg);
        if (v.kind == ValueSource::EXIT) plan.exit_registers |= static_cast<uint16_t>(1u << v.reg);
      }
    }
    if (t.conditional) {
      if (last && t.writes_pc) {
        item.condition = Item::BY_BRANCH;
      } else if (static_cast<int>(k) > last_flag_setter) {
        item.condition = Item::BY_FLAGS;
        item.cond = m.cond;
        plan.exit_flags = true;
      }
    }
    if (last && t.writes_pc) {
      plan.writes_pc_last = true;
      plan.last_conditional = t.conditional;
    }

    plan.fixed += fetch_s;  // what even a skipped instruction costs
    if (dynamic || item.condition != Item::ALWAYS) {
      item.fixed_if_run = fixed_if_run;
      auto from_entry = [](const ValueSource& v) {
        return v.kind == ValueSource::CONSTANT || v.kind == ValueSource::ENTRY;
      };
      item.address_at_entry = from_entry(item.base) && from_entry(item.offset);
      item.early = item.condition == Item::ALWAYS && (item.mem.kind == MemoryOpKind::NONE || item.address_at_entry) &&
                   (item.multiply == InstructionTiming::Multiply::NONE || from_entry(item.multiplier));
      plan.items.push_back(item);
    } else {
      plan.fixed += fixed_if_run;
    }

    // The instruction's effect on the sources.
    ValueSource loaded;
    if (m.kind == MemoryOpKind::LOAD && m.base == 15 && !m.reg_offset && !m.block && m.size == 4) {
      // A literal: the register holds a constant from here on.
      const uint32_t none[16] = {};
      const uint32_t at = access_range(m, none, pc_value).first;
      uint32_t value = 0;
      const uint8_t* p = code_bytes_(owner_, at, 4);
      if (p) {
        std::memcpy(&value, p, 4);
        loaded = constant(value);
      } else if (uc_mem_read(uc_, at, &value, 4) == UC_ERR_OK) {
        loaded = constant(value);
      }
    }
    ValueSource base_after;
    if (m.kind != MemoryOpKind::NONE && m.writeback && !m.reg_offset) {
      const uint32_t moved = m.block ? m.count * 4u : m.imm;
      base_after = plus(src[m.base], m.up ? moved : 0u - moved);
    }
    uint8_t rd = 0;
    ValueSource result;
    const bool arithmetic =
        m.kind == MemoryOpKind::NONE && simple_arithmetic(words[k], thumb, src, pc_value, rd, result);
    for (int r = 0; r < 16; ++r)
      if (m.writes & (1u << r)) src[r] = {};
    if (m.writeback) src[m.base] = base_after;
    if (loaded.kind != ValueSource::UNKNOWN) src[m.rd] = loaded;
    if (arithmetic) src[rd] = result;
  }
  plan.fixed_before[n] = plan.fixed;
  plan.in_ram = code_bytes_(owner_, address, size);
  for (int r = 0; r < 16; ++r) {
    if (plan.entry_registers & (1u << r)) {
      plan.entry_ids.push_back(uc_arm_register(r));
      plan.entry_where.push_back(&entry_[r]);
    }
    if (plan.exit_registers & (1u << r)) {
      plan.exit_ids.push_back(uc_arm_register(r));
      plan.exit_where.push_back(&exit_[r]);
    }
  }
  if (plan.exit_flags) {
    plan.exit_ids.push_back(UC_ARM_REG_CPSR);
    plan.exit_where.push_back(&exit_cpsr_);
  }
}

void CycleCost::read_registers(const std::vector<int>& ids, const std::vector<void*>& where) {
  uc_reg_read_batch(uc_, const_cast<int*>(ids.data()), const_cast<void**>(where.data()), static_cast<int>(ids.size()));
}

CycleCost::Plan* CycleCost::find_plan(uint32_t address, uint32_t size) {
  Plan& plan = plans_[(address >> 1) % PLANS];
  if (plan.address != address || plan.size != size) return nullptr;
  if (plan.in_ram) {
    // RAM: the code may have been rewritten since (stores, DMA, the cable).
    if (std::memcmp(plan.code.data(), plan.in_ram, size) != 0) return nullptr;
  } else if (plan.rom_generation != rom_.promotions()) {
    return nullptr;  // the cartridge may hold other code since it was last memory
  }
  return &plan;
}

void CycleCost::block_reached(uint32_t address, uint32_t size) {
  Plan* plan = find_plan(address, size);
  bool thumb;
  if (plan) {
    thumb = plan->thumb;
  } else {
    uint32_t cpsr = 0;
    uc_reg_read(uc_, UC_ARM_REG_CPSR, &cpsr);
    thumb = (cpsr & 0x20) != 0;
  }
  if (pending_) settle(address, thumb, NOT_CUT);
  if (!plan) {
    plan = &plans_[(address >> 1) % PLANS];
    decode(*plan, address, size, thumb);
  }
  reached_ = plan;
}

void CycleCost::enter_reached() {
  Plan* plan = reached_;
  reached_ = nullptr;
  if (!plan) return;
  if (!plan->entry_ids.empty()) read_registers(plan->entry_ids, plan->entry_where);
  device_calls_at_entry_ = device_calls_ + rom_.device_calls();
  charged_ = 0;
  next_site_ = 0;
  site_calls_ = 0;
  next_item_ = 0;
  early_cost_ = 0;
  early_calls_ = 0;
  pending_ = plan;
}

bool CycleCost::site_fits(const Plan& plan, const Site& site, uint32_t address) {
  if (site.where == Site::KNOWN) return address - site.first < site.bytes;
  const Item& item = plan.items[site.item];
  const MemoryInstruction& m = item.mem;
  uint32_t base = 0, offset = 0;
  if (item.address_at_entry) {
    resolve(item.base, entry_, NO_REGISTERS, base);
    resolve(item.offset, entry_, NO_REGISTERS, offset);
  } else {
    // Known only as the CPU gets there: the registers now, if this is the
    // instruction under way, are the ones it started with.
    uc_reg_read(uc_, uc_arm_register(m.base), &base);
    if (m.reg_offset) uc_reg_read(uc_, uc_arm_register(m.offset_reg), &offset);
  }
  const AccessRange range = access_range_of(m, base, offset_of(m, base, offset), item.pc_value);
  return address - range.first < range.bytes;
}

void CycleCost::device_access(uint32_t address) {
  if (!pending_) return;
  const Plan& plan = *pending_;
  const std::size_t sites = plan.sites.size();
  for (std::size_t c = next_site_; c < sites; ++c) {
    const Site& site = plan.sites[c];
    const unsigned used = c == next_site_ ? site_calls_ : 0;
    if (used >= site.calls || !site_fits(plan, site, address)) continue;
    next_site_ = c;
    site_calls_ = used + 1;
    charge_until(site.index, site.lead);
    if (site.where == Site::BY_ITEM && next_item_ == site.item && device_region(address)) {
      // A single access that an I/O register or the save window took costs
      // its item the fixed part only: counted now, not worked out again.
      const Item& item = plan.items[site.item];
      if (item.early && !item.mem.block) {
        early_cost_ += item.fixed_if_run;
        early_calls_ -= device_calls_of(item.mem);
        ++next_item_;
      }
    }
    return;
  }
  // No access of the plan's fits: the cycles wait for the block's end.
}

void CycleCost::exception_raised() {
  if (!pending_) return;
  const auto n = static_cast<uint32_t>(pending_->fixed_before.size() - 1);
  charge_until(n, pending_->fixed_before[n]);
}

void CycleCost::charge_until(uint32_t index, uint32_t lead) {
  const Plan& plan = *pending_;
  const std::size_t items = plan.items.size();
  for (; next_item_ < items && plan.items[next_item_].index < index; ++next_item_) {
    const Item& item = plan.items[next_item_];
    if (item.early) early_cost_ += item_cost(plan, item, NO_REGISTERS, 0, early_calls_);
  }
  const int64_t target = int64_t{lead} + early_cost_;
  if (target <= charged_) return;
  advance(target - charged_);
  charged_ = target;
}

void CycleCost::end_run() {
  reached_ = nullptr;
  if (!pending_) return;
  uint32_t pc = 0, cpsr = 0;
  uc_reg_read(uc_, UC_ARM_REG_PC, &pc);
  uc_reg_read(uc_, UC_ARM_REG_CPSR, &cpsr);
  settle(pc, (cpsr & 0x20) != 0, NOT_CUT);
}

void CycleCost::cut_block(uint32_t resume) {
  if (!pending_) return;
  const uint32_t step = pending_->thumb ? 2 : 4;
  if (resume < pending_->address || resume - pending_->address >= pending_->size) {
    settle(resume, pending_->thumb, NOT_CUT);
    return;
  }
  settle(resume, pending_->thumb, (resume - pending_->address) / step);
}

int64_t CycleCost::item_cost(const Plan& plan, const Item& item, const uint32_t exit[16], uint32_t cpsr,
                             int64_t& calls) {
  if (item.condition == Item::BY_FLAGS && !condition_passes(item.cond, cpsr)) return 0;
  int64_t cost = item.fixed_if_run;
  if (item.multiply != InstructionTiming::Multiply::NONE) {
    uint32_t value = 0;
    resolve(item.multiplier, entry_, exit, value);
    cost += multiplier_cycles(value, item.multiply == InstructionTiming::Multiply::UNSIGNED_LONG);
  }
  const MemoryInstruction& m = item.mem;
  if (m.kind == MemoryOpKind::NONE) return cost;
  const unsigned width = m.block ? 4 : m.size;
  const unsigned n = m.kind == MemoryOpKind::SWAP ? 2 : m.count;
  const unsigned device_calls = device_calls_of(m);
  uint32_t base = 0, offset = 0;
  if (resolve(item.base, entry_, exit, base) && resolve(item.offset, entry_, exit, offset)) {
    const uint32_t at = access_range_of(m, base, offset_of(m, base, offset), item.pc_value).first;
    if (device_region(at) || (rom_region(at) && !rom_.is_memory(at))) {
      calls -= device_calls;
      // The bus charged each word of a block transfer as a first access.
      if (rom_region(at) && m.block && m.count > 1)
        cost -= int64_t{m.count - 1} * (cart_.access_cycles(at, 2) - cart_.sequential_cycles(at));
      return cost;
    }
    return cost + (m.kind == MemoryOpKind::SWAP ? n * access_cycles(at, width, 1, false)
                                                : access_cycles(at, width, m.count, false));
  }
  ++unresolved_;
  if (calls >= device_calls) {
    calls -= device_calls;  // a device took it, and charged it
    return cost;
  }
  return cost + (m.kind == MemoryOpKind::SWAP ? n * access_cycles(plan.address, width, 1, false)
                                              : access_cycles(plan.address, width, m.count, false));
}

void CycleCost::settle(uint32_t next, bool next_thumb, uint32_t cut) {
  const Plan& plan = *pending_;
  pending_ = nullptr;
  const bool branched = !plan.last_conditional || next != plan.address + plan.size;
  // A branch's refill: an N fetch and an S fetch at the target.
  const int64_t refill = plan.writes_pc_last && branched && cut == NOT_CUT
                             ? fetch_cycles(next, next_thumb, false) + fetch_cycles(next, next_thumb, true)
                             : 0;
  if (plan.items.empty() && cut == NOT_CUT) {
    advance(int64_t{plan.fixed} + refill - charged_);
    return;
  }
  if (!plan.exit_ids.empty()) read_registers(plan.exit_ids, plan.exit_where);
  const uint32_t cpsr = plan.exit_flags ? exit_cpsr_ : 0;
  // Device calls that the plan has not placed: unresolved accesses that reached a device.
  int64_t calls = static_cast<int64_t>(device_calls_ + rom_.device_calls() - device_calls_at_entry_) -
                  static_cast<int64_t>(plan.static_device_calls);
  // The instructions from a cut on did not run here: the block that resumes there charges them.
  const uint32_t ran = std::min<uint32_t>(cut, static_cast<uint32_t>(plan.fixed_before.size() - 1));
  // The early items that a device call has charged already count as they were.
  int64_t cost = plan.fixed_before[ran] + refill + early_cost_;
  calls += early_calls_;
  const std::size_t items = plan.items.size();
  for (std::size_t k = 0; k < items; ++k) {
    const Item& item = plan.items[k];
    if (item.index >= cut) break;
    if (k < next_item_ && item.early) continue;
    if (item.condition == Item::BY_BRANCH && !branched) continue;
    cost += item_cost(plan, item, exit_, cpsr, calls);
  }
  advance(cost - charged_);
}

void CycleCost::advance(int64_t cycles) {
  if (cycles < 0) {
    credit_ += static_cast<uint64_t>(-cycles);  // the clock does not go back: later cycles pay it
    return;
  }
  const uint64_t owed = std::min<uint64_t>(credit_, static_cast<uint64_t>(cycles));
  credit_ -= owed;
  cart_.clock().advance(static_cast<uint64_t>(cycles) - owed);
}

}  // namespace tethrasim
