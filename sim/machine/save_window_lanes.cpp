// The save window's 8-bit bus under halfword and word accesses. The chip
// sees one byte per access whatever the width: a store puts the halfword on
// both halves of the CPU's 32-bit data bus (a word as it is) and the chip
// takes the lane of the address, bits 8 x (address AND 3) up; a load gets the
// byte at the address on every lane. An aligned access reaches the cartridge
// whole and the bus applies the rule there. The emulator splits a misaligned
// one into pieces before the device sees it (a store into bytes at the
// address and up, a load into aligned halves or words around it), so the
// machine looks in the block the CPU is in for the misaligned halfword or
// word access that begins with the piece, makes the one chip access the
// hardware makes, and lets the other pieces pass without reaching the chip.
//
// Not modelled: misaligned LDM/STM in the save window (each word is taken as
// it comes), and two accesses in one block of which a misaligned one would
// begin at the same piece as an aligned one (the misaligned one is assumed).
#include <unicorn/unicorn.h>

#include "machine/machine.h"
#include "machine/memory_instruction.h"

namespace tethrasim {

const std::vector<Machine::LaneCandidate>& Machine::lane_candidates() {
  const uint64_t key = (uint64_t{last_block_} << 32) | last_block_size_;
  auto found = lane_candidates_.find(key);
  if (found != lane_candidates_.end()) return found->second;
  std::vector<LaneCandidate> list;
  const bool thumb = cpsr() & 0x20;
  const uint32_t step = thumb ? 2 : 4;
  for (uint32_t at = last_block_; at - last_block_ < last_block_size_; at += step) {
    uint32_t word = 0;
    if (uc_mem_read(uc_, at, &word, step) != UC_ERR_OK) break;
    const MemoryInstruction op = thumb ? decode_thumb(static_cast<uint16_t>(word)) : decode_arm(word);
    if ((op.kind == MemoryOpKind::LOAD || op.kind == MemoryOpKind::STORE) && !op.block && op.size > 1)
      list.push_back({at, op});
  }
  if (lane_candidates_.size() > 4096) lane_candidates_.clear();
  return lane_candidates_.emplace(key, std::move(list)).first->second;
}

bool Machine::misaligned_save_access(bool store, uint32_t piece, unsigned piece_size, uint32_t& address,
                                     unsigned& size) {
  const std::vector<LaneCandidate>& candidates = lane_candidates();
  if (candidates.empty()) return false;
  const uint32_t status = cpsr();
  const bool thumb = status & 0x20;
  uint32_t regs[16];
  for (int n = 0; n < 16; ++n) regs[n] = reg(n);
  for (const LaneCandidate& c : candidates) {
    if ((c.op.kind == MemoryOpKind::STORE) != store || !condition_passes(c.op.cond, status)) continue;
    const uint32_t pc_value = thumb ? ((c.at + 4) & ~3u) : c.at + 8;
    const uint32_t at = access_range(c.op, regs, pc_value).first;
    const unsigned width = c.op.size;
    if ((at & (width - 1)) == 0) continue;
    // A store's first piece is a byte at the address; a load's an aligned access of its width below it.
    const bool first_piece =
        store ? (piece == at && piece_size == 1) : (piece == (at & ~(width - 1)) && piece_size == width);
    if (!first_piece) continue;
    address = at;
    size = width;
    return true;
  }
  return false;
}

uint32_t Machine::save_window_read(uint32_t address, unsigned size) {
  if (lane_pieces_left_ > 0 && !lane_store_ && address == lane_next_piece_) {
    lane_pieces_left_--;
    lane_next_piece_ += size;
    return lane_value_;
  }
  lane_pieces_left_ = 0;
  uint32_t at = 0;
  unsigned width = 0;
  if (size > 1 && misaligned_save_access(false, address, size, at, width)) {
    // One byte from the chip, on every lane; the emulator's rotation of the
    // two pieces leaves it so.
    lane_value_ = (cart_.read(at, 1) & 0xFF) * 0x01010101u;
    lane_store_ = false;
    lane_pieces_left_ = 1;
    lane_next_piece_ = address + size;
    return lane_value_;
  }
  return cart_.read(address, size);
}

void Machine::save_window_write(uint32_t address, unsigned size, uint32_t value) {
  if (lane_pieces_left_ > 0 && lane_store_ && address == lane_next_piece_) {
    // A later piece of a split store: the lane the chip takes may be in it.
    if (lane_take_ == 0) cart_.write(lane_address_, 1, value & 0xFF);
    lane_take_--;
    lane_pieces_left_--;
    lane_next_piece_++;
    return;
  }
  lane_pieces_left_ = 0;
  uint32_t at = 0;
  unsigned width = 0;
  if (size == 1 && misaligned_save_access(true, address, size, at, width)) {
    // The pieces are the value's bytes from the low one up. A halfword is on
    // both halves of the bus, so lane 1 and lane 3 carry its high byte; a
    // word's lane n is its byte n.
    const unsigned lane = at & 3;
    const unsigned byte = width == 2 ? (lane & 1) : lane;
    lane_store_ = true;
    lane_address_ = at;
    lane_pieces_left_ = width - 1;
    lane_next_piece_ = address + 1;
    lane_take_ = static_cast<int>(byte) - 1;
    if (byte == 0) cart_.write(at, 1, value & 0xFF);
    return;
  }
  cart_.write(address, size, value);
}

}  // namespace tethrasim
