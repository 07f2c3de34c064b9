// A store into the cartridge ROM space while it is mapped as memory faults.
// The emulator then leaves the registers as the instructions before the store
// left them, neither the store nor its writeback done, but its PC stale (the
// last place it synchronised, possibly blocks earlier). The block hook saw
// where the faulting block began: the machine finds the store in that block,
// does it on the device model, and moves the CPU past it; the ROM space is a
// device again before the next instruction runs.
#include <unicorn/unicorn.h>

#include "cart/contents_file.h"
#include "machine/machine.h"
#include "machine/memory_instruction.h"

namespace tethrasim {

bool Machine::replay_rom_store() {
  const uint32_t status = cpsr();
  const bool thumb = status & 0x20;
  uint32_t regs[16];
  for (int n = 0; n < 16; ++n) regs[n] = reg(n);
  const uint32_t start = last_block_;
  const uint32_t length = last_block_size_;
  const uint32_t step = thumb ? 2 : 4;
  for (uint32_t at = start; at - start < length; at += step) {
    uint32_t word = 0;
    if (uc_mem_read(uc_, at, &word, step) != UC_ERR_OK) return false;
    const MemoryInstruction op = thumb ? decode_thumb(static_cast<uint16_t>(word)) : decode_arm(word);
    if (op.kind != MemoryOpKind::STORE) continue;
    if (!condition_passes(op.cond, status)) continue;
    const uint32_t pc_value = thumb ? ((at + 4) & ~3u) : at + 8;
    const AccessRange range = access_range(op, regs, pc_value);
    if (fault_address_ - range.first >= range.bytes) continue;

    // A stored r15 is the instruction's address + 12 on the real core.
    const uint32_t stored_pc = at + (thumb ? 4 : 12);
    cycles_->device_access(range.first);  // the cycles before the store come first
    if (op.block) {
      uint32_t address = range.first;
      for (int r = 0; r < 16; ++r) {
        if (!(op.list & (1u << r))) continue;
        rom_->replay_write(address, 4, r == 15 ? stored_pc : regs[r]);
        address += 4;
      }
    } else {
      const uint32_t value = op.rd == 15 ? stored_pc : regs[op.rd];
      const uint32_t mask = op.size == 4 ? 0xFFFFFFFFu : op.size == 2 ? 0xFFFFu : 0xFFu;
      rom_->replay_write(range.first, op.size, value & mask);
    }
    if (op.writeback) set_reg(op.base, base_after(op, regs, pc_value));
    set_reg(15, (at + step) | (thumb ? 1 : 0));  // Unicorn takes the state from bit 0
    cycles_->cut_block(at + step);
    return true;
  }
  log("a store into the cartridge ROM at 0x" + hex32(fault_address_) + " from the block at 0x" + hex32(start) +
      " could not be found to replay");
  return false;
}

}  // namespace tethrasim
