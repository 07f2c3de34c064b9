// The cartridge ROM space 0x08000000-0x0DFFFFFF as the CPU emulator maps it,
// in stretches: in each mirror, each whole megabyte that one device answers
// (with the mapper's bank at 0), and the runs between them. A stretch
// is either a device region (every access a call into the cartridge bus) or
// read-only memory over the bytes of the chips behind it, which the CPU reads
// at memory speed and can execute. There can be about 100 stretches (1 MB each); every one costs
// the emulator on every device access, and they are fixed when the machine is
// built, because unmapping costs it per KiB.
//
// A stretch becomes memory when the cartridge says it may (one device covers
// it and reads array, no mapper unlock is under way, no EEPROM decodes there)
// and the target shows that it reads it: after READS_BEFORE_MAPPING reads
// through the bus with no write between, or an instruction fetch from it. Any
// write into the ROM space sends every memory stretch back to the device
// model: a store by the CPU faults and is replayed (see Machine::run), a DMA
// write or a store to a device stretch asks for it at the next block.
//
// Not modelled: a read in the same translated block as a DMA write or a
// store through a device stretch still sees the memory (the emulator can only
// change its map between blocks). A stretch that the bank shows only in part
// stays a device.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "cart/cartridge.h"

struct uc_struct;

namespace tethrasim {

inline constexpr uint32_t ROM_CHUNK_SIZE = 0x100000;  // the unit that stretches are made of
inline constexpr uint32_t ROM_CHUNKS = (CART_SAVE_BASE - CART_ROM_BASE) / ROM_CHUNK_SIZE;

class RomMapping {
 public:
  // Reads through the bus, with no write between, after which a chunk that
  // may be memory is mapped as memory.
  static constexpr uint32_t READS_BEFORE_MAPPING = 32;

  RomMapping(uc_struct* uc, Cartridge& cart);
  RomMapping(const RomMapping&) = delete;
  RomMapping& operator=(const RomMapping&) = delete;

  // Lays out the stretches from the cartridge's devices and maps them as
  // device regions; called once.
  void map_devices();
  // Power-on: everything a device again.
  void reset();

  bool contains(uint32_t address) const { return address >= CART_ROM_BASE && address < CART_SAVE_BASE; }
  bool is_memory(uint32_t address) const {
    return contains(address) && stretches_[stretch_of_[chunk_of(address)]].memory;
  }
  bool any_memory() const { return memory_stretches_ != 0; }
  unsigned stretch_count() const { return stretch_total_; }

  // A change waits for the next block boundary (the emulator's map may not
  // change inside a block); apply() makes it.
  bool change_pending() const { return demote_pending_ || promote_pending_; }
  void apply();

  // Every memory stretch back to a device region; false when there was none.
  bool demote_all();
  // Maps the stretch at `address` as memory if it may be; false otherwise.
  bool promote(uint32_t address);
  // Why the stretch at `address` may not be memory now (empty when it may).
  std::string why_not_memory(uint32_t address) const;

  // A write into the ROM space that the CPU or DMA made through the bus.
  void note_write();
  // A store that faulted on a memory chunk, done on the device model.
  void replay_write(uint32_t address, unsigned size, uint32_t value) {
    cart_.write(address, size, value);
    note_write();
  }

  // Counters for tests and the daemon's status.
  uint64_t promotions() const { return promotions_; }  // stretches mapped as memory
  uint64_t demotions() const { return demotions_; }    // times memory went back to the device model
  // The CPU's accesses that a device stretch has answered (the clock's count of device calls).
  uint64_t device_calls() const { return device_calls_; }
  // Told of each such access before the cartridge sees it (the clock catches up with the CPU).
  using AccessObserver = void (*)(void* owner, uint32_t address);
  void observe_device_accesses(AccessObserver observer, void* owner) {
    observer_ = observer;
    observer_owner_ = owner;
  }

 private:
  struct Stretch {
    RomMapping* owner;
    uint32_t base;
    uint32_t size;
    bool memory;
  };
  static uint64_t device_read(uc_struct*, uint64_t offset, unsigned size, void* user);
  static void device_write(uc_struct*, uint64_t offset, unsigned size, uint64_t value, void* user);
  static uint32_t chunk_of(uint32_t address) { return (address - CART_ROM_BASE) / ROM_CHUNK_SIZE; }
  static uint32_t chunk_base(uint32_t c) { return CART_ROM_BASE + c * ROM_CHUNK_SIZE; }
  void map_device(Stretch& s);
  void note_read(uint32_t address);
  void observe(uint32_t address) {
    if (observer_) observer_(observer_owner_, address);
  }

  uc_struct* uc_;
  Cartridge& cart_;
  std::array<Stretch, ROM_CHUNKS> stretches_{};
  std::array<uint8_t, ROM_CHUNKS> stretch_of_{};
  unsigned stretch_total_ = 0;
  uint32_t memory_stretches_ = 0;
  uint32_t reads_since_write_ = 0;
  uint32_t last_read_ = 0;
  bool demote_pending_ = false;
  bool promote_pending_ = false;
  uint32_t promote_at_ = 0;
  uint64_t promotions_ = 0;
  uint64_t demotions_ = 0;
  uint64_t device_calls_ = 0;
  AccessObserver observer_ = nullptr;
  void* observer_owner_ = nullptr;
};

}  // namespace tethrasim
