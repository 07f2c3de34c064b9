// The cartridge's wait states for the reads that memory serves. A load from
// a ROM chunk mapped as memory never reaches the bus model, so nothing counts
// its cycles; this does, per translated block, from the block's loads. Each
// block is decoded once: for every load, where its base register (and offset
// register) come from — the value the block started with plus a known step,
// or a constant the block loads or moves — so that at each entry into the
// block the addresses follow from the registers then. Instruction fetches
// from ROM memory are charged the same way.
//
// Approximate where the code is: a load whose base the block computes in
// another way (a loaded pointer, arithmetic on registers) is not charged, a
// conditional load is charged as if it ran, and a block left early by a fault
// is charged in full. Every access is charged as a first access.
#pragma once

#include <array>
#include <cstdint>

#include "cart/cartridge.h"
#include "machine/memory_instruction.h"
#include "machine/rom_mapping.h"

struct uc_struct;

namespace tethrasim {

class RomReadCharge {
 public:
  RomReadCharge(uc_struct* uc, Cartridge& cart, const RomMapping& rom) : uc_(uc), cart_(cart), rom_(rom) {}
  // At the entry into a block, while some of the ROM space is memory.
  void enter_block(uint32_t address, uint32_t size);
  // Code changed: every decoded block is forgotten.
  void forget_code();

  // Where a register's value comes from, as far as the block has gone.
  struct Source {
    enum Kind : uint8_t { UNKNOWN, ENTRY, CONSTANT } kind = ENTRY;
    uint32_t value = 0;  // ENTRY: added to the value at entry; CONSTANT: the value
  };

 private:
  struct Load {
    MemoryInstruction op;
    Source base, offset;
    uint32_t pc_value;
  };
  static constexpr unsigned MAX_LOADS = 8;
  struct Plan {
    uint32_t address = 0xFFFFFFFF;
    uint32_t size = 0;
    bool thumb = false;
    uint8_t loads = 0;
    uint16_t entry_registers = 0;  // registers read at entry
    std::array<Load, MAX_LOADS> load{};
  };
  static constexpr unsigned PLANS = 1024;

  void decode(Plan& plan, uint32_t address, uint32_t size, bool thumb);
  void charge(uint32_t address, unsigned size, unsigned count);

  uc_struct* uc_;
  Cartridge& cart_;
  const RomMapping& rom_;
  std::array<Plan, PLANS> plans_{};
};

}  // namespace tethrasim
