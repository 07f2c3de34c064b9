// The seams of the cartridge bus: what a chip must offer to sit on it.
// The bus (cartridge.h) routes the target's accesses to these devices; the
// mapper sits on the bus's write path, before the devices.
#pragma once

#include <cstdint>

namespace tethrasim {

// A device in the cartridge ROM space. `offset` is the byte offset on the
// cartridge (after the mapper's bank has been applied, so up to 128 MB), always
// halfword-aligned. The ROM bus is 16 bits wide; the bus splits 32-bit accesses.
class RomSpaceDevice {
 public:
  virtual ~RomSpaceDevice() = default;
  virtual uint16_t read16(uint32_t offset) = 0;
  virtual void write16(uint32_t offset, uint16_t value) = 0;
  // The console's power comes back: volatile state returns to its power-up
  // value (contents stay). Called by the machine's power-on.
  virtual void power_on() {}
  // Contents as a file holds them (for --rom-file, sync and tests), which is
  // also what the bus reads in array mode: halfword h at bytes 2h, 2h + 1.
  virtual uint8_t* contents() = 0;
  virtual uint32_t size() const = 0;
  // How far contents() reaches: size(), or more where the bytes past the
  // device's end hold what the bus reads there (the CPU may then read them as
  // memory too, with the device's array).
  virtual uint32_t memory_size() const { return size(); }
  // True while every read returns contents() and has no side effect, so the
  // CPU may read the device as plain memory.
  virtual bool reads_array() { return false; }
};

// A device in the 8-bit save window at 0x0E000000. `offset` is 0..0xFFFF; the
// bus applies the window's mirroring and the 16/32-bit access rules.
class SaveWindowDevice {
 public:
  virtual ~SaveWindowDevice() = default;
  virtual uint8_t read8(uint32_t offset) = 0;
  virtual void write8(uint32_t offset, uint8_t value) = 0;
  // The console's power comes back: volatile state returns to its power-up
  // value (contents stay). Called by the machine's power-on.
  virtual void power_on() {}
  virtual uint8_t* contents() = 0;
  virtual uint32_t size() const = 0;
};

// The serial EEPROM on the ROM bus's top region: one bit per bus unit, in bit 0.
class EepromDevice {
 public:
  virtual ~EepromDevice() = default;
  virtual uint16_t read_unit() = 0;
  virtual void write_unit(uint16_t value) = 0;
  // The console's power comes back: volatile state returns to its power-up
  // value (contents stay). Called by the machine's power-on.
  virtual void power_on() {}
  virtual uint8_t* contents() = 0;
  virtual uint32_t size() const = 0;
};

// The mapper sits on the ROM bus's write path, before the chips. It sees every
// ROM-space write (offset within the 32 MB window, the same through all three
// mirrors) and says whether it took the write as one of its register writes,
// which then does not reach the chips.
class Mapper {
 public:
  virtual ~Mapper() = default;
  virtual bool take_write(uint32_t window_offset, uint16_t value) = 0;
  // Cartridge byte offset that the window's offset 0 shows (ROM bank value x 0x8000).
  virtual uint32_t rom_bank_base() const = 0;
  // The save bank value (selects 64 KB of a banked SRAM).
  virtual uint32_t save_bank() const = 0;
  // True from the first write of an unlock sequence until it is complete or refused.
  virtual bool unlock_under_way() const { return false; }
  // The console's power comes back: volatile state returns to its power-up
  // value (contents stay). Called by the machine's power-on.
  virtual void power_on() {}
};

}  // namespace tethrasim
