// One NOR flash chip as its own address lines see it: addresses in bus units
// from 0 (words of a 16-bit chip on the ROM bus, bytes of a byte-wide chip in
// the save window). Its array lives in storage that the device on the bus
// owns (a pair interleaves two chips in one image), reached through WordStore.
#pragma once

#include <cstdint>
#include <set>

#include "cart/chips/block_map.h"
#include "cart/chips/flash_device_table.h"

namespace tethrasim {

// `words` units of `width` bytes (2: little-endian halfwords; 1: bytes),
// `stride` bytes apart.
struct WordStore {
  uint8_t* base = nullptr;
  uint32_t stride = 2;
  uint32_t words = 0;
  uint32_t width = 2;
  uint16_t get(uint32_t w) const {
    const uint8_t* p = base + uint64_t{w} * stride;
    if (width == 1) return p[0];
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
  }
  void set(uint32_t w, uint16_t v) const {
    uint8_t* p = base + uint64_t{w} * stride;
    p[0] = static_cast<uint8_t>(v);
    if (width == 2) p[1] = static_cast<uint8_t>(v >> 8);
  }
};

class FlashChip {
 public:
  virtual ~FlashChip() = default;
  virtual uint16_t read(uint32_t word) = 0;
  virtual void write(uint32_t word, uint16_t value) = 0;
  virtual const FlashDeviceInfo& info() const = 0;
  virtual bool busy() = 0;
  // Lock bit of the block holding `word` (false on chips without lock bits).
  virtual bool block_locked(uint32_t word) const = 0;
  // Sets the lock bit of the block holding `word` as the chip's own lock
  // command would, at once and leaving the chip's mode alone (fault
  // injection). False on chips without lock bits.
  virtual bool lock_block(uint32_t) { return false; }
  // True while every read returns the array and changes nothing: no command
  // mode, no sequence under way, no busy period.
  virtual bool reads_array() = 0;
  // Power returns: the chip reads array, its command state and volatile lock
  // bits are as at power-up, an operation cut short by the loss is over.
  virtual void power_on() = 0;

  // Fault injection: the unit `word` becomes a worn cell. Programming it
  // leaves it as it was, though the chip reports the operation done as
  // usual; an erase still erases it. It stays worn for the chip's life.
  void wear_cell(uint32_t word) { worn_.insert(word); }

 protected:
  // What programming `value` over `old` leaves in the unit `word`: only bits
  // go from 1 to 0, and none in a worn cell.
  uint16_t programmed(uint32_t word, uint16_t old, uint16_t value) const {
    return worn(word) ? old : static_cast<uint16_t>(old & value);
  }
  bool worn(uint32_t word) const { return !worn_.empty() && worn_.count(word) != 0; }

 private:
  std::set<uint32_t> worn_;
};

}  // namespace tethrasim
