// The address space as the hardware decodes it, beyond the memories' own
// addresses: the 256 KB RAM repeats through 0x02000000-0x02FFFFFF and the
// 32 KB RAM through 0x03000000-0x03FFFFFF; palette and OAM (1 KB each) repeat
// through their 16 MB; video RAM is 96 KB in a 128 KB mirror (0x06018000-
// 0x0601FFFF read 0x06010000-0x06017FFF). Byte stores to the palette and to
// the background part of video RAM write the byte to both halves of its
// halfword; byte stores to OAM and to the sprite part are dropped. Where
// nothing answers, a read gives the open bus (the instruction the CPU
// prefetched) and a write is dropped, each logged once per 64 KB; in strict
// mode either stops the target instead.
//
// The mirrors, palette, video RAM and OAM are device regions (the emulator's
// fast memory path cannot split a byte store or repeat memory), so code cannot
// run from them (a jump there stops the target). Only the two RAMs at their
// own addresses, and the 32 KB RAM's top mirror, are plain memory. A store
// into a RAM through a mirror drops the code translated from what it wrote.
//
// Not modelled: the open bus's exact value outside strict mode (the word
// after the next of the block the CPU is in, where the hardware has the one
// after the next of the instruction), the firmware area's read protection,
// and the 0x04000800 mirror of the memory control register.
#include <unicorn/unicorn.h>

#include <cstring>
#include <stdexcept>

#include "machine/machine.h"

namespace tethrasim {

namespace {

constexpr uint32_t VIDEO_BASE = 0x05000000;
constexpr uint32_t VIDEO_END = 0x08000000;

// The byte that address `address` of the palette, video RAM or OAM area decodes to.
uint32_t video_offset(uint32_t address) {
  switch (address >> 24) {
    case 0x05:
      return address & (PALETTE_SIZE - 1);
    case 0x06: {
      uint32_t at = address & 0x1FFFF;
      return at >= VRAM_SIZE ? at - 0x8000 : at;
    }
    default:
      return address & (OAM_SIZE - 1);
  }
}

struct Region {
  uint32_t base, size;
};
// Where nothing answers.
constexpr Region OPEN_BUS[] = {{0x00004000, 0x01FFC000}, {0x04000400, 0x00FFFC00}, {0x10000000, 0xF0000000}};
// The RAMs' mirrors (the top 32 KB of 0x03xxxxxx are plain memory already).
constexpr Region RAM_MIRRORS[] = {{EWRAM_BASE + EWRAM_SIZE, 0x01000000 - EWRAM_SIZE},
                                  {IWRAM_BASE + IWRAM_SIZE, IWRAM_TOP_MIRROR - IWRAM_BASE - IWRAM_SIZE}};

}  // namespace

struct DecodingHooks {
  static uint64_t video_read(uc_engine*, uint64_t offset, unsigned size, void* user) {
    return static_cast<Machine*>(user)->video_read(VIDEO_BASE + static_cast<uint32_t>(offset), size);
  }
  static void video_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user) {
    static_cast<Machine*>(user)->video_write(VIDEO_BASE + static_cast<uint32_t>(offset), size,
                                             static_cast<uint32_t>(value));
  }
  template <int N>
  static uint64_t mirror_read(uc_engine*, uint64_t offset, unsigned size, void* user) {
    return static_cast<Machine*>(user)->mirror_read(RAM_MIRRORS[N].base + static_cast<uint32_t>(offset), size);
  }
  template <int N>
  static void mirror_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user) {
    static_cast<Machine*>(user)->mirror_write(RAM_MIRRORS[N].base + static_cast<uint32_t>(offset), size,
                                              static_cast<uint32_t>(value));
  }
  template <int N>
  static uint64_t open_read(uc_engine*, uint64_t offset, unsigned size, void* user) {
    return static_cast<Machine*>(user)->open_bus_read(OPEN_BUS[N].base + static_cast<uint32_t>(offset), size);
  }
  template <int N>
  static void open_write(uc_engine*, uint64_t offset, unsigned size, uint64_t, void* user) {
    static_cast<Machine*>(user)->open_bus_write(OPEN_BUS[N].base + static_cast<uint32_t>(offset), size);
  }
};

void Machine::map_decoded_regions() {
  auto check = [](uc_err err, const char* what) {
    if (err != UC_ERR_OK) throw std::runtime_error(std::string("CPU emulator: ") + what + ": " + uc_strerror(err));
  };
  const struct {
    uint32_t base, size;
    uc_cb_mmio_read_t read;
    uc_cb_mmio_write_t write;
    const char* what;
  } regions[] = {
      {VIDEO_BASE, VIDEO_END - VIDEO_BASE, &DecodingHooks::video_read, &DecodingHooks::video_write,
       "map palette, video RAM and OAM"},
      {RAM_MIRRORS[0].base, RAM_MIRRORS[0].size, &DecodingHooks::mirror_read<0>, &DecodingHooks::mirror_write<0>,
       "map RAM mirrors"},
      {RAM_MIRRORS[1].base, RAM_MIRRORS[1].size, &DecodingHooks::mirror_read<1>, &DecodingHooks::mirror_write<1>,
       "map RAM mirrors"},
      {OPEN_BUS[0].base, OPEN_BUS[0].size, &DecodingHooks::open_read<0>, &DecodingHooks::open_write<0>,
       "map the open bus"},
      {OPEN_BUS[1].base, OPEN_BUS[1].size, &DecodingHooks::open_read<1>, &DecodingHooks::open_write<1>,
       "map the open bus"},
      {OPEN_BUS[2].base, OPEN_BUS[2].size, &DecodingHooks::open_read<2>, &DecodingHooks::open_write<2>,
       "map the open bus"},
  };
  for (const auto& r : regions) check(uc_mmio_map(uc_, r.base, r.size, r.read, this, r.write, this), r.what);
}

bool Machine::decoded_region(uint32_t address) {
  return (address >= VIDEO_BASE && address < VIDEO_END) || (address >= EWRAM_BASE && address < IWRAM_BASE + 0x01000000);
}

uint8_t* Machine::decoded_byte(uint32_t address) {
  if (address >= VIDEO_BASE && address < VIDEO_END) {
    std::vector<uint8_t>& mem = (address >> 24) == 0x05 ? palette_ : (address >> 24) == 0x06 ? vram_ : oam_;
    return mem.data() + video_offset(address);
  }
  if ((address >> 24) == 0x02) return ewram_.data() + (address & (EWRAM_SIZE - 1));
  return iwram_.data() + (address & (IWRAM_SIZE - 1));
}

uint32_t Machine::video_read(uint32_t address, unsigned size) {
  uint32_t value = 0;
  for (unsigned i = 0; i < size; ++i) value |= uint32_t{*decoded_byte(address + i)} << (8 * i);
  return value;
}

void Machine::video_write(uint32_t address, unsigned size, uint32_t value) {
  if (size == 1) {
    const unsigned area = address >> 24;
    // The sprite part of video RAM: above 64 KB in the tiled modes, 80 KB in the bitmap modes.
    const uint32_t sprites_from = (io_[0] & 7) >= 3 ? 0x14000 : 0x10000;
    if (area == 0x07 || (area == 0x06 && video_offset(address) >= sprites_from)) return;
    const uint32_t half = address & ~1u;
    *decoded_byte(half) = static_cast<uint8_t>(value);
    *decoded_byte(half + 1) = static_cast<uint8_t>(value);
    return;
  }
  for (unsigned i = 0; i < size; ++i) *decoded_byte(address + i) = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t Machine::mirror_read(uint32_t address, unsigned size) { return video_read(address, size); }

void Machine::mirror_write(uint32_t address, unsigned size, uint32_t value) {
  for (unsigned i = 0; i < size; ++i) *decoded_byte(address + i) = static_cast<uint8_t>(value >> (8 * i));
  // Code translated from what this overwrote is stale: dropped at the next
  // block boundary, outside the emulator's callbacks (an event at once).
  const uint32_t base = (address >> 24) == 0x02 ? EWRAM_BASE : IWRAM_BASE;
  const uint32_t at = base + (address & ((address >> 24) == 0x02 ? EWRAM_SIZE - 1 : IWRAM_SIZE - 1));
  written_begin_ = std::min(written_begin_, at);
  written_end_ = std::max(written_end_, at + size);
  next_event_ = 0;
}

uint32_t Machine::open_bus_value() const {
  // The prefetched instruction: ARM state the word two after the one that
  // reads, Thumb state the halfword two after, seen on both halves.
  const uint32_t at = strict_alignment() ? instruction_address_ : last_block_;
  const bool thumb = cpsr() & 0x20;
  uint32_t value = 0;
  if (thumb) {
    uint16_t half = 0;
    if (const uint8_t* p = plain_memory(at + 4, 2)) std::memcpy(&half, p, 2);
    value = half * 0x00010001u;
  } else if (const uint8_t* p = plain_memory(at + 8, 4)) {
    std::memcpy(&value, p, 4);
  }
  return value;
}

uint32_t Machine::open_bus_read(uint32_t address, unsigned size) {
  if ((address >> 24) == 0x04) charge_io_access(address);
  if (strict_alignment()) {
    stop_target(TargetState::FAULTED, "read from unmapped memory at 0x" + hex32(address) + " (" + std::to_string(size) +
                                          " bytes) at PC 0x" + hex32(instruction_address_));
    return 0;
  }
  const uint32_t word = open_bus_value();
  const uint32_t value = size == 4 ? word : (word >> (8 * (address & 3))) & (size == 2 ? 0xFFFFu : 0xFFu);
  if (logged_unmapped_.insert(address >> 16).second)
    log("read from unmapped memory at 0x" + hex32(address) + " (" + std::to_string(size) + " bytes): the open bus, 0x" +
        hex32(value));
  return value;
}

void Machine::open_bus_write(uint32_t address, unsigned size) {
  if ((address >> 24) == 0x04) charge_io_access(address);
  if (strict_alignment()) {
    stop_target(TargetState::FAULTED, "write to unmapped memory at 0x" + hex32(address) + " (" + std::to_string(size) +
                                          " bytes) at PC 0x" + hex32(instruction_address_));
    return;
  }
  if (logged_unmapped_.insert(address >> 16).second)
    log("write to unmapped memory at 0x" + hex32(address) + " (" + std::to_string(size) + " bytes): dropped");
}

}  // namespace tethrasim
