#include "machine/rom_mapping.h"

#include <unicorn/unicorn.h>

#include <stdexcept>
#include <string>

#include "cart/mask_rom.h"

namespace tethrasim {

// A mask ROM's memory image ends on a stretch boundary.
static_assert(MASK_ROM_IMAGE_GRAIN % ROM_CHUNK_SIZE == 0);

namespace {
constexpr uint32_t CHUNKS_PER_MIRROR = CART_WINDOW_SIZE / ROM_CHUNK_SIZE;

void check(uc_err err, const char* what) {
  if (err != UC_ERR_OK) throw std::runtime_error(std::string("CPU emulator: ") + what + ": " + uc_strerror(err));
}
}  // namespace

RomMapping::RomMapping(uc_struct* uc, Cartridge& cart) : uc_(uc), cart_(cart) {}

uint64_t RomMapping::device_read(uc_struct*, uint64_t offset, unsigned size, void* user) {
  auto* stretch = static_cast<Stretch*>(user);
  uint32_t address = stretch->base + static_cast<uint32_t>(offset);
  stretch->owner->observe(address);
  uint32_t value = stretch->owner->cart_.read(address, size);
  stretch->owner->note_read(address);
  ++stretch->owner->device_calls_;
  return value;
}

void RomMapping::device_write(uc_struct*, uint64_t offset, unsigned size, uint64_t value, void* user) {
  auto* stretch = static_cast<Stretch*>(user);
  stretch->owner->observe(stretch->base + static_cast<uint32_t>(offset));
  stretch->owner->cart_.write(stretch->base + static_cast<uint32_t>(offset), size, static_cast<uint32_t>(value));
  stretch->owner->note_write();
  ++stretch->owner->device_calls_;
}

void RomMapping::map_device(Stretch& s) {
  check(uc_mmio_map(uc_, s.base, s.size, &RomMapping::device_read, &s, &RomMapping::device_write, &s),
        "map cartridge ROM");
}

void RomMapping::map_devices() {
  // The device whose memory image fills a whole megabyte, or none.
  auto device_of = [this](uint32_t c) -> const RomSpaceDevice* {
    const RomSpaceDevice* d = cart_.rom_memory_device_at(chunk_base(c));
    return d && cart_.rom_memory_device_at(chunk_base(c) + ROM_CHUNK_SIZE - 2) == d ? d : nullptr;
  };
  const RomSpaceDevice* current = nullptr;
  for (uint32_t c = 0; c < ROM_CHUNKS; ++c) {
    const RomSpaceDevice* d = device_of(c);
    // A device's memory goes a megabyte to a stretch: a stretch changes
    // between memory and device as a whole, and each change costs the
    // emulator by its size, so a program that checks a block and then writes
    // it (FW) turns only the megabyte it reads into memory, not the chip. The
    // runs where no device answers stay one stretch each.
    if (c == 0 || c % CHUNKS_PER_MIRROR == 0 || d != current || d != nullptr) {
      stretches_[stretch_total_++] = {this, chunk_base(c), 0, false};
      current = d;
    }
    stretches_[stretch_total_ - 1].size += ROM_CHUNK_SIZE;
    stretch_of_[c] = static_cast<uint8_t>(stretch_total_ - 1);
  }
  for (unsigned k = 0; k < stretch_total_; ++k) map_device(stretches_[k]);
}

void RomMapping::reset() {
  demote_all();
  demote_pending_ = promote_pending_ = false;
  reads_since_write_ = 0;
}

void RomMapping::note_read(uint32_t address) {
  if (++reads_since_write_ < READS_BEFORE_MAPPING || promote_pending_) return;
  reads_since_write_ = 0;
  const Stretch& s = stretches_[stretch_of_[chunk_of(address)]];
  if (!s.memory && cart_.rom_memory(s.base, s.size).bytes) {
    promote_pending_ = true;
    promote_at_ = address;
  }
}

void RomMapping::note_write() {
  reads_since_write_ = 0;
  promote_pending_ = false;
  if (memory_stretches_ != 0) demote_pending_ = true;
}

void RomMapping::apply() {
  if (demote_pending_) demote_all();
  if (promote_pending_) promote(promote_at_);
  demote_pending_ = promote_pending_ = false;
}

std::string RomMapping::why_not_memory(uint32_t address) const {
  if (!contains(address)) return "outside the ROM space";
  const Stretch& s = stretches_[stretch_of_[chunk_of(address)]];
  std::string why;
  if (cart_.rom_memory(s.base, s.size, &why).bytes) return "";
  return why;
}

bool RomMapping::promote(uint32_t address) {
  if (!contains(address)) return false;
  Stretch& s = stretches_[stretch_of_[chunk_of(address)]];
  const Cartridge::RomMemory m = cart_.rom_memory(s.base, s.size);
  if (!m.bytes || s.memory) return false;
  check(uc_mem_unmap(uc_, s.base, s.size), "unmap cartridge ROM");
  // Mapped read-only: the CPU's stores fault and reach the chips.
  check(uc_mem_map_ptr(uc_, s.base, s.size, UC_PROT_READ | UC_PROT_EXEC, const_cast<uint8_t*>(m.bytes)),
        "map cartridge ROM as memory");
  // Code translated from the stretch before survives a change of the map.
  uc_ctl_remove_cache(uc_, uint64_t{s.base}, uint64_t{s.base} + s.size);
  s.memory = true;
  ++memory_stretches_;
  ++promotions_;
  return true;
}

bool RomMapping::demote_all() {
  if (memory_stretches_ == 0) return false;
  for (unsigned k = 0; k < stretch_total_; ++k) {
    Stretch& s = stretches_[k];
    if (!s.memory) continue;
    check(uc_mem_unmap(uc_, s.base, s.size), "unmap cartridge ROM");
    map_device(s);
    uc_ctl_remove_cache(uc_, uint64_t{s.base}, uint64_t{s.base} + s.size);
    s.memory = false;
  }
  memory_stretches_ = 0;
  ++demotions_;
  return true;
}

}  // namespace tethrasim
