// The CPU's side of the virtual clock: what each instruction costs on this
// machine. Every instruction is charged its S, N and I cycles by the
// ARM7TDMI's timing (instruction_timing.h), the instruction fetches at the
// wait states of the region the code runs from (32 bits per ARM
// instruction, 16 per Thumb one), and each data access at the region its
// address lands in, by width (a 32-bit access on a 16-bit bus is two).
//
// The emulator reports only the entry into each translated block, so each
// block is decoded once into a plan: the cycles that are fixed and the items
// that depend on values. A data access's address is followed from the
// registers at the block's entry (plus what the block adds to them) or back
// from the registers at its exit; an access to a device region (I/O, the
// cartridge bus while it is not memory, the save window) is charged by the
// device when it sees it, so the plan charges only accesses to memory. A
// branch's target fetches are charged at the region of the block it reached;
// a conditional instruction is charged as skipped or run by the flags at the
// block's exit when nothing after it in the block sets them.
//
// The clock runs with the CPU inside a block: a device sees an access at the
// time the CPU makes it. The plan lists the block's accesses that may reach a
// device, in order; when a device is called, the call is matched to the first
// of them not yet passed whose address it fits (a known address, or one the
// registers of the moment give), and the cycles up to that instruction's
// access are charged first: the fixed cycles of the instructions before it,
// their items whose values the entry gives, and its own fetch. The rest of
// the block is charged when the CPU leaves it. An IRQ's entry (the refill
// at the vector) is charged by the machine when it takes one (interrupts.cpp).
//
// Not modelled: the cartridge's prefetch buffer (every ROM fetch pays its
// wait states), the display's stalls of video RAM and palette accesses, and
// DMA cycle stealing beyond the transfer's own accesses. Approximations: an
// access whose address the block computes in a way the plan cannot follow is
// charged at the region the code runs from unless a device call accounts
// for it (unresolved_accesses() counts them); a multiplier value it cannot
// follow costs the full m = 4; a conditional instruction followed by another
// flag setting one is charged as run; the cartridge bus charges each word of
// a block transfer as a first access, and the difference comes off the
// cycles that follow (the clock does not go back). Inside a block, a device
// call comes before the cycles of earlier instructions whose cost depends on
// the flags or on registers known only at the exit (those come at the end),
// and a skipped conditional access to the same address as a later one takes
// the later one's call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cart/cartridge.h"
#include "machine/instruction_timing.h"
#include "machine/rom_mapping.h"

struct uc_struct;

namespace tethrasim {

class CycleCost {
 public:
  // Where the code's bytes are for a fast look (plain RAM), or null.
  using CodeBytes = const uint8_t* (*)(const void* owner, uint32_t address, uint32_t size);

  CycleCost(uc_struct* uc, Cartridge& cart, const RomMapping& rom, CodeBytes code_bytes, const void* owner);
  // The plans hold the addresses of its own register copies.
  CycleCost(const CycleCost&) = delete;
  CycleCost& operator=(const CycleCost&) = delete;

  // The block hook: the CPU reached the block [address, address + size). The
  // block before it is settled; enter_reached() then makes this one the
  // block under way, unless the machine stops before the block runs.
  void block_reached(uint32_t address, uint32_t size);
  void enter_reached();
  // A device is about to see an access of the CPU's at `address`: the cycles
  // of the block under way up to that access are charged first.
  void device_access(uint32_t address);
  // The block under way raised an exception (a firmware call, which ends
  // it, or an abort): the whole block is charged, up to the vector, first.
  void exception_raised();
  // Cycles that the machine spends outside any instruction (an exception's entry).
  void charge(uint32_t cycles) { advance(cycles); }
  // The run ended (a fault): the block under way is settled as run to its end.
  void end_run();
  // The block under way was left at `resume` (a store replayed by the
  // machine), to go on from there in a new block: the instructions from
  // there on are charged once, by that block.
  void cut_block(uint32_t resume);
  // The CPU made an access that a device model answered (and charged):
  // device_access() first, then the device's own charge.
  void note_device_call(uint32_t address) {
    ++device_calls_;
    device_access(address);
  }
  // Code changed: every plan is dropped.
  void forget_code();

  // Cycles of `count` consecutive accesses of `width` bytes at `address`, the
  // first of them a non-sequential one (or sequential: `sequential`).
  uint32_t access_cycles(uint32_t address, unsigned width, unsigned count, bool sequential) const;

  uint64_t unresolved_accesses() const { return unresolved_; }

  // Where a register's value at one instruction comes from.
  struct ValueSource {
    enum Kind : uint8_t { UNKNOWN, CONSTANT, ENTRY, EXIT } kind = UNKNOWN;
    uint8_t reg = 0;
    uint32_t add = 0;  // CONSTANT: the value; ENTRY and EXIT: added to the register then
  };

 private:
  // A cost that depends on values.
  struct Item {
    enum Condition : uint8_t { ALWAYS, BY_FLAGS, BY_BRANCH } condition = ALWAYS;
    uint8_t cond = 14;
    uint16_t index = 0;         // of the instruction in the block
    uint32_t fixed_if_run = 0;  // the fixed part of its cost when it runs
    MemoryInstruction mem;      // kind NONE: no access to resolve here
    ValueSource base, offset;   // of the access
    uint32_t pc_value = 0;
    InstructionTiming::Multiply multiply = InstructionTiming::Multiply::NONE;
    ValueSource multiplier;
    bool address_at_entry = false;  // its access's address follows from the registers at the entry
    bool early = false;             // its cost does: charged before a later device access
  };
  // An access that may reach a device, in the block's order.
  struct Site {
    enum Where : uint8_t { KNOWN, BY_ITEM } where = KNOWN;
    uint16_t index = 0;             // of the instruction
    uint16_t item = 0;              // BY_ITEM: the item whose access it is
    uint8_t calls = 1;              // device calls it makes
    uint32_t first = 0, bytes = 0;  // KNOWN: the addresses it spans
    uint32_t lead = 0;              // the plan's fixed cycles up to the access: the ones before, and its fetch
  };
  struct Plan {
    uint32_t address = 0xFFFFFFFF;
    uint32_t size = 0;
    bool thumb = false;
    bool writes_pc_last = false;  // the last instruction writes r15
    bool last_conditional = false;
    bool exit_flags = false;           // the exit CPSR is needed
    uint16_t entry_registers = 0;      // read at entry
    uint16_t exit_registers = 0;       // read at exit
    uint32_t fixed = 0;                // charged at entry
    uint32_t static_device_calls = 0;  // accesses known to reach a device
    uint64_t rom_generation = 0;       // the cartridge's promotions when decoded
    std::vector<uint8_t> code;         // the block's bytes, to see that it is unchanged
    const uint8_t* in_ram = nullptr;   // where they are, when in plain RAM
    // The registers to read at entry and at exit (the CPSR last), in one call
    // each, and where each goes: straight into entry_, exit_ and exit_cpsr_.
    std::vector<int> entry_ids, exit_ids;
    std::vector<void*> entry_where, exit_where;
    std::vector<uint32_t> fixed_before;  // fixed cycles of the instructions before each one
    std::vector<Item> items;
    std::vector<Site> sites;
  };
  static constexpr unsigned PLANS = 8192;

  Plan* find_plan(uint32_t address, uint32_t size);
  bool read_code(uint32_t address, uint32_t size, std::vector<uint8_t>& out) const;
  void decode(Plan& plan, uint32_t address, uint32_t size, bool thumb);
  void settle(uint32_t next, bool next_thumb, uint32_t cut);
  // An item's cycles; `calls` counts down the device calls that the plan has not placed.
  [[gnu::always_inline]] inline int64_t item_cost(const Plan& plan, const Item& item, const uint32_t exit[16],
                                                  uint32_t cpsr, int64_t& calls);
  bool site_fits(const Plan& plan, const Site& site, uint32_t address);
  // Charges the block under way up to `lead` fixed cycles and its early items before instruction `index`.
  void charge_until(uint32_t index, uint32_t lead);
  void read_registers(const std::vector<int>& ids, const std::vector<void*>& where);
  void advance(int64_t cycles);
  inline uint32_t fetch_cycles(uint32_t address, bool thumb, bool sequential) const;

  uc_struct* uc_;
  Cartridge& cart_;
  const RomMapping& rom_;
  CodeBytes code_bytes_;
  const void* owner_;
  std::vector<Plan> plans_;

  // The block under way.
  Plan* reached_ = nullptr;
  Plan* pending_ = nullptr;
  uint32_t entry_[16] = {};
  // The registers at the block's exit that its plan needs (settle() reads them).
  uint32_t exit_[16] = {};
  uint32_t exit_cpsr_ = 0;
  uint64_t device_calls_at_entry_ = 0;
  int64_t charged_ = 0;        // of its cycles, so far
  std::size_t next_site_ = 0;  // the first site not yet passed
  unsigned site_calls_ = 0;    // the device calls matched to it
  std::size_t next_item_ = 0;  // the first item not yet in early_cost_
  int64_t early_cost_ = 0;     // the early items before it
  int64_t early_calls_ = 0;    // and the device calls they placed, negated

  uint64_t device_calls_ = 0;
  uint64_t unresolved_ = 0;
  // Cycles charged ahead: block transfers that the bus charged as first
  // accesses. The clock does not go back; the cycles that follow pay them off.
  uint64_t credit_ = 0;
};

}  // namespace tethrasim
