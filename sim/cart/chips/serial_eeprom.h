// The serial EEPROM: 8-byte blocks, one bit per bus unit in bit 0.
//   read request:  1, 1, address bits (most significant first), stop
//   read reply:    68 units: 4 to ignore, then 64 data bits, most significant first
//   write request: 1, 0, address bits, 64 data bits, stop
// A part counts address bits by its own size (6 for 512 bytes, 14 for 8 KB, of
// which the low 10 are used), so a frame of the other width is misread, not
// refused. The stop bit's value is not used.
//
// Contents: block b is bytes 8b..8b+7, the 64 data bits as a little-endian
// number (the first bit on the wire is bit 7 of byte 7).
//
// Not modelled: the timing of the units on the bus (the part takes one unit
// per access, however fast they come), and a write cut short by a power loss
// (a write the part has taken is whole).
#pragma once

#include <cstdint>
#include <vector>

#include "cart/cart_device.h"
#include "cart/chips/busy_timer.h"
#include "cart/chips/chip_log.h"

namespace tethrasim {

inline constexpr uint64_t EEPROM_WRITE_BUSY_CYCLES = 108000;  // about 6.5 ms

class SerialEeprom : public EepromDevice {
 public:
  SerialEeprom(uint32_t size, VirtualClock& clock, LogSink log);  // 512 or 8192
  uint16_t read_unit() override;
  void write_unit(uint16_t value) override;
  void power_on() override;
  uint8_t* contents() override { return bytes_.data(); }
  uint32_t size() const override { return static_cast<uint32_t>(bytes_.size()); }

  unsigned address_bits() const { return address_bits_; }
  bool busy() { return timer_.busy(); }

 private:
  enum class State : uint8_t { IDLE, COMMAND, ADDRESS, DATA, STOP, REPLY };

  uint32_t block_of(uint32_t address) const { return address & (static_cast<uint32_t>(bytes_.size()) / 8 - 1); }
  uint64_t block_value(uint32_t block) const;
  void store_block(uint32_t block, uint64_t value);

  std::vector<uint8_t> bytes_;
  unsigned address_bits_;
  BusyTimer timer_;
  ChipLog log_;
  State state_ = State::IDLE;
  bool reading_ = false;
  unsigned count_ = 0;  // bits taken in the current field, or reply units sent
  uint32_t address_ = 0;
  uint64_t data_ = 0;
};

}  // namespace tethrasim
