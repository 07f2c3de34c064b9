/*
 * Carries out the target's bus accesses. read and write charge the clock, then send save addresses
 * to the save chip and split the rest into halfwords for rom_read16 and rom_write16. There the
 * EEPROM decode comes first, then, for writes, the mapper's registers, and last the chip found at
 * the window offset plus the mapper's bank. rom_memory offers a shortcut past this path and
 * therefore refuses ranges where plain memory could differ from the bus. The lookups rely on
 * add_rom_device keeping the chips' ranges apart.
 */
#include "cart/cartridge.h"

#include <algorithm>

#include "cart/contents_file.h"
#include "sim_base.h"

namespace tethrasim {

namespace {
// Wait states for a 2-bit WAITCNT field; access_cycles adds one cycle for the access itself, so
// field value 0 costs 5 cycles.
constexpr uint32_t FIRST_ACCESS_CYCLES[4] = {4, 3, 2, 8};
constexpr uint32_t EEPROM_BASE = 0x0D000000;
constexpr uint32_t EEPROM_TOP_BASE = 0x0DFFFF00;
constexpr uint32_t EEPROM_SMALL_ROM_LIMIT = 16u << 20;
}  // namespace

RomSpaceDevice* Cartridge::add_rom_device(uint32_t offset, uint32_t size, std::unique_ptr<RomSpaceDevice> device,
                                          std::string* error) {
  // Summed in 64 bits so that a large offset cannot wrap round and pass the limit check.
  uint64_t end = uint64_t{offset} + size;
  if (size == 0 || end > CART_MAX_SIZE || (offset & 1) || (size & 1)) {
    if (error) *error = "ROM device range outside the cartridge's 128 MB or not halfword-aligned";
    return nullptr;
  }
  for (const auto& r : roms_) {
    // Both ranges exclude their end, so chips that merely touch are accepted: one ending at
    // 0x1000000 and one starting there do not overlap.
    if (offset < uint64_t{r.offset} + r.size && r.offset < end) {
      if (error) *error = "ROM device ranges overlap";
      return nullptr;
    }
  }
  // Stays valid when roms_ grows, since only the owning pointers move. On the failures above, the
  // device is destroyed with the parameter.
  RomSpaceDevice* raw = device.get();
  roms_.push_back(RomRange{offset, size, std::move(device)});
  return raw;
}

RomSpaceDevice* Cartridge::rom_device_at(uint32_t offset) const {
  for (const auto& r : roms_)
    if (offset >= r.offset && offset - r.offset < r.size) return r.device.get();
  return nullptr;
}

RomSpaceDevice* Cartridge::rom_device_at_address(uint32_t address) const {
  if (address < CART_ROM_BASE || address >= CART_SAVE_BASE || eeprom_decodes(address)) return nullptr;
  // The mask folds the three mirrors onto one window: 0x08001234, 0x0A001234 and 0x0C001234 all
  // give 0x1234 before the bank is added.
  uint64_t offset = uint64_t{address & (CART_WINDOW_SIZE - 1)} + (mapper_ ? mapper_->rom_bank_base() : 0);
  return offset < CART_MAX_SIZE ? rom_device_at(static_cast<uint32_t>(offset)) : nullptr;
}

RomSpaceDevice* Cartridge::rom_memory_device_at(uint32_t address) const {
  if (address < CART_ROM_BASE || address >= CART_SAVE_BASE || eeprom_decodes(address)) return nullptr;
  uint64_t offset = uint64_t{address & (CART_WINDOW_SIZE - 1)} + (mapper_ ? mapper_->rom_bank_base() : 0);
  for (const auto& r : roms_)
    if (offset >= r.offset && offset - r.offset < r.device->memory_size()) return r.device.get();
  return nullptr;
}

uint32_t Cartridge::rom_extent() const {
  uint32_t extent = 0;
  // Gaps below the highest chip count too: a small chip placed high gives a large extent.
  for (const auto& r : roms_) extent = std::max(extent, r.offset + r.size);
  return extent;
}

void Cartridge::power_on() {
  // Only WAITCNT and the occupants start afresh; the clock and the trace run on through a
  // power-on.
  waitcnt_ = 0;
  for (auto& r : roms_) r.device->power_on();
  if (mapper_) mapper_->power_on();
  if (save_) save_->power_on();
  if (eeprom_) eeprom_->power_on();
}

void Cartridge::log(const std::string& message) const {
  if (log_) log_(message);
}

BusRegion Cartridge::region_of(uint32_t address) const {
  if (address >= CART_SAVE_BASE) return BusRegion::SAVE;
  // Tested before the third mirror, which contains the EEPROM's addresses.
  if (eeprom_decodes(address)) return BusRegion::EEPROM;
  if (address >= 0x0C000000) return BusRegion::ROM_WS2;
  if (address >= 0x0A000000) return BusRegion::ROM_WS1;
  return BusRegion::ROM_WS0;
}

// The EEPROM shares the top of the third mirror with the ROM: all of
// 0x0D000000.. when the ROM leaves it free, only the last 256 bytes otherwise.
bool Cartridge::eeprom_decodes(uint32_t address) const {
  if (!eeprom_ || address < EEPROM_BASE || address >= CART_SAVE_BASE) return false;
  // A ROM of exactly 16 MB still counts as small: 0x0D000000 is window offset 0x1000000, the first
  // byte past it.
  if (rom_extent() <= EEPROM_SMALL_ROM_LIMIT) return true;
  return address >= EEPROM_TOP_BASE;
}

// With WAITCNT 0, a halfword at 0x08000000 costs 4 + 1 = 5 cycles and a word 5 + (2 + 1) = 8. A
// byte costs as much as a halfword, and EEPROM accesses pay the third mirror's rate.
uint32_t Cartridge::access_cycles(uint32_t address, unsigned size) const {
  uint32_t first, second;
  if (address >= CART_SAVE_BASE) {
    // The save bus is 8 bits wide and makes one access whatever the width.
    return FIRST_ACCESS_CYCLES[waitcnt_ & 3] + 1;
  } else if (address >= 0x0C000000) {
    first = FIRST_ACCESS_CYCLES[(waitcnt_ >> 8) & 3];
    second = (waitcnt_ & (1 << 10)) ? 1 : 8;
  } else if (address >= 0x0A000000) {
    first = FIRST_ACCESS_CYCLES[(waitcnt_ >> 5) & 3];
    second = (waitcnt_ & (1 << 7)) ? 1 : 4;
  } else {
    first = FIRST_ACCESS_CYCLES[(waitcnt_ >> 2) & 3];
    second = (waitcnt_ & (1 << 4)) ? 1 : 2;
  }
  return size == 4 ? (first + 1) + (second + 1) : first + 1;
}

uint32_t Cartridge::sequential_cycles(uint32_t address) const {
  if (address >= CART_SAVE_BASE) return access_cycles(address, 1);
  const uint32_t both = access_cycles(address, 4);
  // The first access cancels out and leaves the second: 8 - 5 = 3 cycles in the first mirror with
  // WAITCNT 0.
  return both - access_cycles(address, 2);
}

RomSpaceDevice* Cartridge::find(uint32_t cart_offset) {
  // Tries the chip that answered last before searching. The size test covers an empty list, and
  // the index stays good because ranges are only ever appended.
  if (last_hit_ < roms_.size()) {
    const auto& r = roms_[last_hit_];
    if (cart_offset >= r.offset && cart_offset - r.offset < r.size) return r.device.get();
  }
  for (size_t i = 0; i < roms_.size(); ++i) {
    const auto& r = roms_[i];
    if (cart_offset >= r.offset && cart_offset - r.offset < r.size) {
      last_hit_ = i;
      return r.device.get();
    }
  }
  return nullptr;
}

uint16_t Cartridge::rom_read16(uint32_t address) {
  if (eeprom_decodes(address)) return eeprom_->read_unit();
  uint32_t window = address & (CART_WINDOW_SIZE - 1) & ~1u;
  uint64_t offset = uint64_t{window} + (mapper_ ? mapper_->rom_bank_base() : 0);
  if (offset < CART_MAX_SIZE)
    if (RomSpaceDevice* d = find(static_cast<uint32_t>(offset))) return d->read16(static_cast<uint32_t>(offset));
  // Depends on the bus address alone, not on the bank: 0x08000246 reads 0x0123.
  return open_bus_halfword(address);
}

void Cartridge::rom_write16(uint32_t address, uint16_t value) {
  if (eeprom_decodes(address)) {
    eeprom_->write_unit(value);
    return;
  }
  uint32_t window = address & (CART_WINDOW_SIZE - 1) & ~1u;
  // The mapper sees the window offset without the bank, so its registers stay put whichever bank
  // is selected. Writes it does not take, those of the unlock sequence among them, go on to the
  // chips.
  if (mapper_ && mapper_->take_write(window, value)) return;
  uint64_t offset = uint64_t{window} + (mapper_ ? mapper_->rom_bank_base() : 0);
  if (offset < CART_MAX_SIZE)
    if (RomSpaceDevice* d = find(static_cast<uint32_t>(offset))) d->write16(static_cast<uint32_t>(offset), value);
}

Cartridge::RomMemory Cartridge::rom_memory(uint32_t address, uint32_t size, std::string* why_not) {
  auto refuse = [why_not](const char* why) {
    if (why_not) *why_not = why;
    return RomMemory{};
  };
  if (address < CART_ROM_BASE || uint64_t{address} + size > CART_SAVE_BASE) return refuse("outside the ROM space");
  // Both ends are enough, because the EEPROM decodes one unbroken stretch.
  if (eeprom_ && (eeprom_decodes(address) || eeprom_decodes(address + size - 1)))
    return refuse("the serial EEPROM answers there");
  if (mapper_ && mapper_->unlock_under_way()) return refuse("a mapper unlock sequence is under way");
  uint32_t window = address & (CART_WINDOW_SIZE - 1);
  // The bus would wrap to window offset 0 at the mirror's end, while a plain pointer would run on
  // into the following bytes.
  if (uint64_t{window} + size > CART_WINDOW_SIZE) return refuse("the range runs across two mirrors");
  const uint64_t bank = mapper_ ? mapper_->rom_bank_base() : 0;
  uint64_t offset = uint64_t{window} + bank;
  for (const auto& r : roms_) {
    if (offset < r.offset || offset >= uint64_t{r.offset} + r.size) continue;
    // The image past the device's end holds the open bus of the bank at 0
    // (the pattern repeats every 128 KB: a bank that is no multiple of that
    // would read another part of it), and no other device may start in it.
    const bool past_end = offset + size > uint64_t{r.offset} + r.size;
    uint32_t image = past_end && bank % 0x20000 != 0 ? r.size : r.device->memory_size();
    for (const auto& other : roms_)
      if (past_end && other.offset >= r.offset + r.size && other.offset < offset + size) image = r.size;
    if (offset + size > uint64_t{r.offset} + image)
      return refuse("the ROM there ends inside the megabyte around it (code runs only from a megabyte one ROM fills)");
    // contents() is the array itself, so it matches the bus only while the chip answers reads from
    // its array.
    if (!r.device->reads_array())
      return refuse("the chips there do not read array (code runs only from chips that do)");
    // The pointer is relative to the chip, unlike the cartridge offset that read16 takes. A range
    // past r.size needs contents() to hold the full memory_size() bytes.
    return {r.device->contents() + (offset - r.offset), r.device.get()};
  }
  return refuse("no ROM answers there (the open bus is not run)");
}

uint8_t Cartridge::save_read8(uint32_t address) {
  // Nothing drives the save bus without a chip: it floats high.
  return save_ ? save_->read8(address & 0xFFFF) : 0xFF;
}

uint32_t Cartridge::read(uint32_t address, unsigned size) {
  // Time moves before the chip is asked, so a busy period that ends during this access is already
  // over for it.
  clock_.advance(access_cycles(address, size));
  uint32_t value;
  if (address >= CART_SAVE_BASE) {
    uint32_t byte = save_read8(address);
    // The one byte appears on each lane: 0xAB reads as 0xABAB or 0xABABABAB.
    value = size == 1 ? byte : size == 2 ? byte * 0x0101u : byte * 0x01010101u;
  } else if (size == 4) {
    uint32_t a = address & ~3u;
    value = rom_read16(a) | (uint32_t{rom_read16(a + 2)} << 16);
  } else {
    // A byte read fetches the whole halfword, so it affects the chip or EEPROM as a halfword read
    // does.
    uint16_t half = rom_read16(address & ~1u);
    value = size == 2 ? half : (address & 1) ? half >> 8 : half & 0xFF;
  }
  trace_.record(BusAccess{clock_.now(), address, value, static_cast<uint8_t>(size * 8), false, region_of(address)});
  return value;
}

void Cartridge::write(uint32_t address, unsigned size, uint32_t value) {
  clock_.advance(access_cycles(address, size));
  // Recorded before the chip acts, with the address and value as the CPU gave them, not yet
  // aligned or reduced to a lane.
  trace_.record(BusAccess{clock_.now(), address, value, static_cast<uint8_t>(size * 8), true, region_of(address)});
  if (address >= CART_SAVE_BASE) {
    // The CPU drives a halfword on both halves of the data bus; the 8-bit save
    // bus takes the byte lane that the address selects.
    uint32_t data = size == 2 ? (value & 0xFFFF) * 0x10001u : value;
    unsigned rotate = size == 1 ? 0 : 8 * (address & 3);
    // Rotation by 0 is kept apart because shifting a 32-bit value by 32 is undefined.
    uint8_t byte = static_cast<uint8_t>(rotate ? (data >> rotate) | (data << (32 - rotate)) : data);
    if (save_) save_->write8(address & 0xFFFF, byte);
    return;
  }
  if (size == 4) {
    uint32_t a = address & ~3u;
    // The mapper and the chips see a word as two separate writes, lower address first.
    rom_write16(a, static_cast<uint16_t>(value));
    rom_write16(a + 2, static_cast<uint16_t>(value >> 16));
  } else if (size == 2) {
    rom_write16(address & ~1u, static_cast<uint16_t>(value));
  } else {
    if (!logged_byte_rom_write_) {
      log("8-bit write to the ROM bus at 0x" + hex32(address) + ": taken as the byte on both halves of a halfword");
      logged_byte_rom_write_ = true;
    }
    rom_write16(address & ~1u, static_cast<uint16_t>((value & 0xFF) * 0x0101u));
  }
}

bool Cartridge::sync(std::string& error, const std::string& fallback_dir) const {
  bool all = true;
  for (const auto& f : files_) {
    std::string why;
    if (!f.write_back || save_contents_file(f.path, f.parts, fallback_dir, why)) continue;
    // Messages are appended, so text the caller left in error stays in front; a failure does not
    // stop the loop.
    error += (all ? "" : "; ") + why;
    all = false;
  }
  return all;
}

}  // namespace tethrasim
