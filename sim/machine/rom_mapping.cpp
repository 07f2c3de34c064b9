#include "machine/rom_mapping.h"

#include <unicorn/unicorn.h>

#include <stdexcept>
#include <string>

namespace tethrasim {

namespace {
constexpr uint32_t CHUNKS_PER_MIRROR = CART_WINDOW_SIZE / ROM_CHUNK_SIZE;

void check(uc_err err, const char* what) {
  if (err != UC_ERR_OK) throw std::runtime_error(std::string("CPU emulator: ") + what + ": " + uc_strerror(err));
}
}  // namespace

RomMapping::RomMapping(uc_struct* uc, Cartridge& cart) : uc_(uc), cart_(cart) {
  for (uint32_t c = 0; c < ROM_CHUNKS; ++c) chunks_[c] = {this, chunk_base(c)};
}

uint64_t RomMapping::device_read(uc_struct*, uint64_t offset, unsigned size, void* user) {
  auto* chunk = static_cast<Chunk*>(user);
  uint32_t address = chunk->base + static_cast<uint32_t>(offset);
  uint32_t value = chunk->owner->cart_.read(address, size);
  chunk->owner->note_read(address);
  return value;
}

void RomMapping::device_write(uc_struct*, uint64_t offset, unsigned size, uint64_t value, void* user) {
  auto* chunk = static_cast<Chunk*>(user);
  chunk->owner->cart_.write(chunk->base + static_cast<uint32_t>(offset), size, static_cast<uint32_t>(value));
  chunk->owner->note_write();
}

void RomMapping::map_device(uint32_t c) {
  check(uc_mmio_map(uc_, chunk_base(c), ROM_CHUNK_SIZE, &RomMapping::device_read, &chunks_[c],
                    &RomMapping::device_write, &chunks_[c]),
        "map cartridge ROM");
}

void RomMapping::map_devices() {
  for (uint32_t c = 0; c < ROM_CHUNKS; ++c) map_device(c);
}

void RomMapping::reset() {
  demote_all();
  demote_pending_ = promote_pending_ = false;
  reads_since_write_ = 0;
}

void RomMapping::note_read(uint32_t address) {
  if (++reads_since_write_ < READS_BEFORE_MAPPING || promote_pending_) return;
  reads_since_write_ = 0;
  uint32_t c = chunk_of(address);
  if (!memory_[c] && cart_.rom_memory(chunk_base(c), ROM_CHUNK_SIZE).bytes) {
    promote_pending_ = true;
    promote_at_ = address;
  }
}

void RomMapping::note_write() {
  reads_since_write_ = 0;
  promote_pending_ = false;
  if (memory_chunks_ != 0) demote_pending_ = true;
}

void RomMapping::apply() {
  if (demote_pending_) demote_all();
  if (promote_pending_) promote(promote_at_);
  demote_pending_ = promote_pending_ = false;
}

bool RomMapping::promote(uint32_t address) {
  if (!contains(address)) return false;
  const uint32_t at = chunk_of(address);
  const Cartridge::RomMemory wanted = cart_.rom_memory(chunk_base(at), ROM_CHUNK_SIZE);
  if (!wanted.bytes || memory_[at]) return false;
  // The device's whole stretch in this mirror: a store anywhere in it then
  // faults, so the device model sees it before the next read.
  const uint32_t first = at / CHUNKS_PER_MIRROR * CHUNKS_PER_MIRROR;
  for (uint32_t c = first; c < first + CHUNKS_PER_MIRROR; ++c) {
    if (memory_[c]) continue;
    const Cartridge::RomMemory m = cart_.rom_memory(chunk_base(c), ROM_CHUNK_SIZE);
    if (!m.bytes || m.device != wanted.device) continue;
    check(uc_mem_unmap(uc_, chunk_base(c), ROM_CHUNK_SIZE), "unmap cartridge ROM");
    // Mapped read-only: the CPU's stores fault and reach the chips.
    check(uc_mem_map_ptr(uc_, chunk_base(c), ROM_CHUNK_SIZE, UC_PROT_READ | UC_PROT_EXEC,
                         const_cast<uint8_t*>(m.bytes)),
          "map cartridge ROM as memory");
    // Code translated from the chunk before survives a change of the map.
    uc_ctl_remove_cache(uc_, uint64_t{chunk_base(c)}, uint64_t{chunk_base(c)} + ROM_CHUNK_SIZE);
    memory_[c] = true;
    ++memory_chunks_;
  }
  ++promotions_;
  return true;
}

bool RomMapping::demote_all() {
  if (memory_chunks_ == 0) return false;
  for (uint32_t c = 0; c < ROM_CHUNKS; ++c) {
    if (!memory_[c]) continue;
    check(uc_mem_unmap(uc_, chunk_base(c), ROM_CHUNK_SIZE), "unmap cartridge ROM");
    map_device(c);
    uc_ctl_remove_cache(uc_, uint64_t{chunk_base(c)}, uint64_t{chunk_base(c)} + ROM_CHUNK_SIZE);
    memory_[c] = false;
  }
  memory_chunks_ = 0;
  ++demotions_;
  return true;
}

}  // namespace tethrasim
