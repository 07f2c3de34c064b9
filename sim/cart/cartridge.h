// The cartridge bus: routes the target's accesses in 0x08000000..0x0FFFFFFF to
// the cartridge's occupants, applies the bus's width rules, advances the
// cartridge clock by the wait states in force and records the bus trace.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cart/bus_trace.h"
#include "cart/cart_device.h"
#include "sim_base.h"

namespace tethrasim {

inline constexpr uint32_t CART_ROM_BASE = 0x08000000;
inline constexpr uint32_t CART_SAVE_BASE = 0x0E000000;
inline constexpr uint32_t CART_BUS_END = 0x10000000;
inline constexpr uint32_t CART_WINDOW_SIZE = 0x02000000;  // 32 MB seen through each ROM mirror
inline constexpr uint32_t CART_MAX_SIZE = 0x08000000;     // 128 MB behind a mapper

class Cartridge {
 public:
  Cartridge() = default;
  Cartridge(const Cartridge&) = delete;
  Cartridge& operator=(const Cartridge&) = delete;

  // Occupants. A ROM-space device answers cartridge offsets [offset, offset + size);
  // ranges must not overlap (false and `error` otherwise). It is handed the
  // cartridge offset itself, not one relative to its range.
  RomSpaceDevice* add_rom_device(uint32_t offset, uint32_t size, std::unique_ptr<RomSpaceDevice> device,
                                 std::string* error = nullptr);
  void set_mapper(std::unique_ptr<Mapper> mapper) { mapper_ = std::move(mapper); }
  void set_save(std::unique_ptr<SaveWindowDevice> save) { save_ = std::move(save); }
  void set_eeprom(std::unique_ptr<EepromDevice> eeprom) { eeprom_ = std::move(eeprom); }
  Mapper* mapper() const { return mapper_.get(); }
  SaveWindowDevice* save() const { return save_.get(); }
  EepromDevice* eeprom() const { return eeprom_.get(); }
  RomSpaceDevice* rom_device_at(uint32_t offset) const;
  // The device that answers ROM-space bus address `address` now (through the
  // mirrors and the mapper's bank); null where the open bus or the EEPROM answers.
  RomSpaceDevice* rom_device_at_address(uint32_t address) const;
  // The device whose memory image (RomSpaceDevice::memory_size) holds bus
  // address `address` now: rom_device_at_address's device, and past a
  // device's end as far as its image reaches.
  RomSpaceDevice* rom_memory_device_at(uint32_t address) const;
  // End of the highest ROM-space device: the ROM size that the EEPROM decode goes by.
  uint32_t rom_extent() const;

  // The target's accesses: `address` in 0x08000000..0x0FFFFFFF, `size` 1, 2 or 4.
  uint32_t read(uint32_t address, unsigned size);
  void write(uint32_t address, unsigned size, uint32_t value);

  // Where the CPU may read [address, address + size) of the ROM space as plain
  // memory: the bytes the bus reads there, and the device that holds them.
  // Null unless one device's memory image covers the whole range (after the
  // mapper's bank) and the device reads array, no mapper unlock is under way,
  // and the EEPROM does not decode there; then `why_not`, when given, says
  // which. Valid until the next write into the ROM space.
  struct RomMemory {
    const uint8_t* bytes = nullptr;
    const RomSpaceDevice* device = nullptr;
  };
  RomMemory rom_memory(uint32_t address, uint32_t size, std::string* why_not = nullptr);
  // Clock and trace for reads that the CPU made from such memory, counted
  // elsewhere: they cost what the same reads through the bus would.
  void charge_memory_reads(uint32_t address, unsigned size, uint64_t count) {
    clock_.advance(access_cycles(address, size) * count);
  }

  // Power returns to every occupant (the machine's power-on).
  void power_on();

  // WAITCNT as the target last wrote it (0 at power-on).
  void set_wait_control(uint16_t waitcnt) { waitcnt_ = waitcnt; }
  uint16_t wait_control() const { return waitcnt_; }
  // Cycles one access of `size` bytes costs at `address` under the current wait states.
  uint32_t access_cycles(uint32_t address, unsigned size) const;
  // Cycles of one sequential 16-bit access at `address` (the second access of
  // a 32-bit one, or the next halfword of a burst).
  uint32_t sequential_cycles(uint32_t address) const;

  VirtualClock& clock() { return clock_; }
  BusTrace& trace() { return trace_; }
  void set_log(LogSink sink) { log_ = std::move(sink); }
  void log(const std::string& message) const;

  // Contents files: the parts (in file order) that `path` holds. Written back by
  // sync() when `write_back`.
  struct ContentsFile {
    std::string path;
    std::vector<std::span<uint8_t>> parts;
    bool write_back;
  };
  void add_contents_file(ContentsFile file) { files_.push_back(std::move(file)); }
  const std::vector<ContentsFile>& contents_files() const { return files_; }
  // Writes every contents file back, each through a temporary file and a
  // rename. One that cannot be written is kept beside itself as FILE.unsaved
  // (or in `fallback_dir`); `error` then says so, and the others are still written.
  bool sync(std::string& error, const std::string& fallback_dir = "") const;

  // One line describing the occupants (for the daemon's status).
  std::string description() const { return description_; }
  void set_description(std::string d) { description_ = std::move(d); }

 private:
  struct RomRange {
    uint32_t offset;
    uint32_t size;
    std::unique_ptr<RomSpaceDevice> device;
  };

  BusRegion region_of(uint32_t address) const;
  bool eeprom_decodes(uint32_t address) const;
  RomSpaceDevice* find(uint32_t cart_offset);
  uint16_t rom_read16(uint32_t address);
  void rom_write16(uint32_t address, uint16_t value);
  uint8_t save_read8(uint32_t address);

  std::vector<RomRange> roms_;
  size_t last_hit_ = 0;
  std::unique_ptr<Mapper> mapper_;
  std::unique_ptr<SaveWindowDevice> save_;
  std::unique_ptr<EepromDevice> eeprom_;
  uint16_t waitcnt_ = 0;
  VirtualClock clock_;
  BusTrace trace_;
  LogSink log_;
  bool logged_byte_rom_write_ = false;
  std::vector<ContentsFile> files_;
  std::string description_;
};

// The pattern the ROM bus floats to where no device answers: the low 16 bits
// of the halfword address.
inline uint16_t open_bus_halfword(uint32_t address) { return static_cast<uint16_t>((address >> 1) & 0xFFFF); }

}  // namespace tethrasim
