// Below sector 0x78 the chip erases 64 KB blocks of eight sectors; a sector
// that holds data can only be rewritten by erasing its whole block. A command
// that covers a whole block erases it at the block's first sector, and the
// sectors that follow are then blank for the same command. A sector further
// into a block is programmed as it is when it is blank. In every other case
// the block is copied into RAM, erased, and every sector that the command does
// not write is put back from the copy, all within this one command: whatever
// the host does next (nothing, if it was killed), no sector outside the
// command's range is left erased.
#include "save/large_flash_save.h"

#include "cart/cartridge_bus.h"
#include "cart/flash_commands.h"
#include "cart/flash_status_wait.h"
#include "checks_build.h"
#include "memory_map.h"

namespace target {

namespace {

constexpr uint32_t LAST_SECTOR = 0x7E;          // sector 0x7F is not part of the save
constexpr uint32_t LAST_BLOCKED_SECTOR = 0x77;  // the 8 KB blocks start at 0x78
constexpr uint32_t PREPARED_SECTOR = 0x7E;      // gets 0x60 / 0xDC before its erase
constexpr uint32_t SECTORS_PER_BLOCK = 8;
constexpr uint32_t BLOCK_BYTES = SECTORS_PER_BLOCK * LARGE_FLASH_SECTOR_BYTES;

constexpr uint16_t FLASH_PREPARE = 0xDC;  // after 0x60: a lock command of this chip's family

uintptr_t sector_address(uint32_t s) { return LARGE_FLASH_BASE + s * LARGE_FLASH_SECTOR_BYTES; }

uint16_t halfword_at(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

bool erase_at(uintptr_t a) { return large_flash_command(a, FLASH_BLOCK_ERASE, FLASH_CONFIRM, FLASH_POLL_LIMIT); }

// Each program ends with the chip back in read mode; the sector is read back
// once all of it is programmed, since a worn cell reports done all the same.
bool program_sector(uint32_t s, const uint8_t* source) {
  const uintptr_t a = sector_address(s);
  for (uint32_t k = 0; k < LARGE_FLASH_SECTOR_BYTES; k += 2)
    if (!large_flash_command(a + k, FLASH_WORD_PROGRAM, halfword_at(source + k), FLASH_WORD_POLL_LIMIT)) return false;
  if constexpr (tethra::CHECKS_BUILT)
    for (uint32_t k = 0; k < LARGE_FLASH_SECTOR_BYTES; k += 2)
      if (rom_read(a + k) != halfword_at(source + k)) return false;
  return true;
}

bool sector_is_blank(uint32_t s) {
  const uintptr_t a = sector_address(s);
  for (uint32_t k = 0; k < LARGE_FLASH_SECTOR_BYTES; k += 2)
    if (rom_read(a + k) != 0xFFFF) return false;
  return true;
}

bool copy_is_blank(const uint8_t* bytes) {
  for (uint32_t k = 0; k < LARGE_FLASH_SECTOR_BYTES; ++k)
    if (bytes[k] != 0xFF) return false;
  return true;
}

// Sector s holds data, or the command leaves some of its block out: erase the
// block under it and put back what the command does not write.
bool rewrite_block(uint32_t s, const uint8_t* source, uint32_t first_sector, uint32_t sectors) {
  const uint32_t block_first = s & ~(SECTORS_PER_BLOCK - 1);
  const uintptr_t copy = large_flash_copy_area(sectors * LARGE_FLASH_SECTOR_BYTES);
  if (copy == 0) return false;
  auto* copy_halves = reinterpret_cast<volatile uint16_t*>(copy);
  const uintptr_t block = sector_address(block_first);
  for (uint32_t k = 0; k < BLOCK_BYTES; k += 2) copy_halves[k / 2] = rom_read(block + k);
  if (!erase_at(block) || !program_sector(s, source)) return false;
  for (uint32_t t = block_first; t < block_first + SECTORS_PER_BLOCK; ++t) {
    // The ones after s that the command covers are written by it next.
    if (t == s || (t > s && t - first_sector < sectors)) continue;
    const uint8_t* kept = reinterpret_cast<const uint8_t*>(copy) + (t - block_first) * LARGE_FLASH_SECTOR_BYTES;
    if (!copy_is_blank(kept) && !program_sector(t, kept)) return false;
  }
  return true;
}

}  // namespace

bool large_flash_command(uintptr_t p, uint16_t c1, uint16_t c2, uint32_t polls) {
  rom_write(p, c1);
  rom_write(p, c2);
  const uint16_t status = read_until_ready(LARGE_FLASH_STATUS, polls);
  rom_write(LARGE_FLASH_STATUS, FLASH_CLEAR_STATUS);
  rom_write(LARGE_FLASH_STATUS, FLASH_READ_ARRAY);
  return (status & FLASH_STATUS_READY) != 0 && (status & FLASH_STATUS_ERRORS) == 0;
}

uintptr_t large_flash_copy_area(uint32_t data_bytes) {
  if (data_bytes > WORK_BUFFER_BYTES - BLOCK_BYTES) return 0;
  return WORK_BUFFER_ADDRESS + ((data_bytes + 3) & ~3u);
}

bool large_flash_write_sector(uint32_t s, const uint8_t* source, uint32_t first_sector, uint32_t sectors) {
  if (s > LAST_SECTOR) return false;  // past the save: the chip's last sector, or the save window
  const uintptr_t a = sector_address(s);
  if (s > LAST_BLOCKED_SECTOR) {
    if (s == PREPARED_SECTOR && !large_flash_command(a, FLASH_LOCK_SETUP, FLASH_PREPARE, FLASH_POLL_LIMIT))
      return false;
    return erase_at(a) && program_sector(s, source);
  }
  const bool block_first = s % SECTORS_PER_BLOCK == 0;
  if (block_first && s - first_sector + SECTORS_PER_BLOCK <= sectors) return erase_at(a) && program_sector(s, source);
  if (!block_first && sector_is_blank(s)) return program_sector(s, source);
  return rewrite_block(s, source, first_sector, sectors);
}

}  // namespace target
