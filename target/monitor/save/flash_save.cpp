// The chips report the end of an erase or a program by no longer toggling
// bit 6 of what every read returns; bit 5 set while it still toggles is the
// chip's own time-out. The toggle is polled at twice the save offset, which the
// chips allow: while busy they answer status at any address.
#include "save/flash_save.h"

#include "cart/cartridge_bus.h"
#include "cart/flash_status_wait.h"
#include "checks_build.h"
#include "monitor_variables.h"
#include "save/flash_save_commands.h"
#include "save/save_window.h"
#include "tethra_protocol.h"

namespace target {

namespace {

// Pairs of reads before a wait gives up, sized for each operation's longest
// time on the real CPU: a pair of save-window reads and the loop take at least
// 13 cycles at 16.78 MHz, so these cover 2 s (sector erase), 12 ms (byte: at
// most 10 ms) and 25 ms (page: at most 20 ms).
constexpr uint32_t ERASE_POLLS = 0x280000;
constexpr uint32_t BYTE_POLLS = 0x4000;
constexpr uint32_t PAGE_POLLS = 0x8000;

constexpr uint32_t PAGE_BYTES = 128;
constexpr uint16_t PAGE_CHIP_INDEX = 0;

// Returns the chip to read mode; after a failed wait that also ends what it
// was doing.
void flash_save_read_mode() { save_byte(0) = FLASH_SAVE_RESET; }

// Inline where it is used: a byte's program is over in some 240 cycles, and
// the call took 15 of them.
[[gnu::always_inline]] inline bool toggle_wait(uint32_t o, uint32_t polls) {
  const uint32_t at = (2 * o) % SAVE_WINDOW_BYTES;
  for (; polls != 0; --polls) {
    uint16_t first = save_halfword(at);
    uint16_t second = save_halfword(at);
    if (((first ^ second) & FLASH_JEDEC_TOGGLE) == 0) return true;
    if (second & FLASH_JEDEC_TIMED_OUT) {
      // The operation may have ended just as bit 5 was read: look once more.
      first = save_halfword(at);
      second = save_halfword(at);
      if (((first ^ second) & FLASH_JEDEC_TOGGLE) == 0) return true;
      break;
    }
  }
  flash_save_read_mode();
  return false;
}

void start_erase(uint32_t s) {
  flash_save_command(FLASH_SAVE_ERASE_SETUP);
  flash_save_unlock();
  save_byte(s * FLASH_SAVE_SECTOR_BYTES % SAVE_WINDOW_BYTES) = FLASH_SAVE_SECTOR_ERASE;
}

bool erase_done(uint32_t s) {
  if (!toggle_wait(s * FLASH_SAVE_SECTOR_BYTES, ERASE_POLLS)) return false;
  flash_save_read_mode();
  return true;
}

// Each byte read back as soon as its program is done, when the chip reads its
// array again: it must hold what was programmed, whatever the chip's status
// said.
bool program_bytes(uint32_t s, const uint8_t* source) {
  const uint32_t first = s * FLASH_SAVE_SECTOR_BYTES;
  for (uint32_t k = 0; k < FLASH_SAVE_SECTOR_BYTES; ++k) {
    const uint32_t o = first + k;
    const uint8_t value = source[k];
    flash_save_command(FLASH_SAVE_PROGRAM);
    save_byte(o % SAVE_WINDOW_BYTES) = value;
    if (!toggle_wait(o, BYTE_POLLS)) return false;
    if (tethra::CHECKS_BUILT && save_byte(o % SAVE_WINDOW_BYTES) != value) return false;
  }
  return true;
}

// The page chip erases and writes each page as a whole. The cartridge ROM read
// after every byte paces the load as the chip expects.
bool program_pages(uint32_t s, const uint8_t* source) {
  for (uint32_t j = 0; j < FLASH_SAVE_SECTOR_BYTES / PAGE_BYTES; ++j) {
    const uint32_t o = s * FLASH_SAVE_SECTOR_BYTES + PAGE_BYTES * j;
    flash_save_command(FLASH_SAVE_PROGRAM);
    for (uint32_t k = 0; k < PAGE_BYTES; ++k) {
      save_byte((o + k) % SAVE_WINDOW_BYTES) = source[PAGE_BYTES * j + k];
      (void)*reinterpret_cast<volatile uint8_t*>(ROM_BASE);
    }
    if (!toggle_wait(o, PAGE_POLLS)) return false;
  }
  return true;
}

// The chip reads its array again once a page's program is done: the sector
// must hold what was programmed, whatever the chip's status said.
bool sector_holds(uint32_t s, const uint8_t* source) {
  const uint32_t first = (s * FLASH_SAVE_SECTOR_BYTES) % SAVE_WINDOW_BYTES;
  for (uint32_t k = 0; k < FLASH_SAVE_SECTOR_BYTES; ++k)
    if (save_byte(first + k) != source[k]) return false;
  return true;
}

}  // namespace

void flash1m_select_bank(uint32_t b) {
  flash_save_command(FLASH_SAVE_BANK);
  save_byte(0) = static_cast<uint8_t>(b);
}

bool flash_save_begin_erase(uint32_t s) {
  if (current_save_type == tethra::SAVE_FLASH1M) {
    flash1m_select_bank(s >> 4);
  } else if (save_chip_index == PAGE_CHIP_INDEX) {
    return false;
  }
  start_erase(s);
  return true;
}

bool flash_save_write_sector(uint32_t s, const uint8_t* source, bool erase_begun) {
  if (current_save_type != tethra::SAVE_FLASH1M && save_chip_index == PAGE_CHIP_INDEX)
    return program_pages(s, source) && (!tethra::CHECKS_BUILT || sector_holds(s, source));
  if (!erase_begun) flash_save_begin_erase(s);
  return erase_done(s) && program_bytes(s, source);
}

}  // namespace target
