// The probes run in a fixed order, each one only when the ones before found
// nothing: SRAM, a flash save chip, the large flash save, the EEPROM. Each that
// recognises its memory leaves it holding what it held before.
#include "save_detection.h"

#include "memory_map.h"
#include "monitor_variables.h"
#include "cart/cartridge_bus.h"
#include "cart/flash_commands.h"
#include "cart/flash_status_wait.h"
#include "save/eeprom_block.h"
#include "save/flash_save_commands.h"
#include "save/large_flash_save.h"
#include "save/save_commands.h"
#include "save/save_window.h"
#include "serial_link.h"
#include "tethra_protocol.h"

// Run once per identification, never while data move: Thumb code, half the
// size, leaves the room of the 16 KB that the loader moves to the loops that
// keep pace with the link.
#pragma GCC target("thumb")

namespace target {

namespace {

using namespace tethra;

constexpr uint32_t SRAM_PROBE_BYTES = 8;
constexpr uint32_t SRAM_UPPER_HALF = 0x8000;
constexpr uint8_t PROBE_DELTA = 0x55;

struct FlashSaveChip {
  uint8_t manufacturer;
  uint8_t device;
};
// The 64 KB chips; a row's index is save_chip_index.
constexpr FlashSaveChip FLASH_512K_CHIPS[] = {{0x1F, 0x3D}, {0xBF, 0xD4}, {0xC2, 0x1C}, {0x32, 0x1B}};

constexpr uint16_t LARGE_FLASH_MANUFACTURER = 0x00B0;
constexpr uint16_t LARGE_FLASH_DEVICE = 0x009F;

constexpr uint32_t EEPROM_FIRST_14BIT_ONLY_BLOCK = 0x40;

void read_the_window(uintptr_t address, uint32_t times) {
  for (; times != 0; --times) (void)*reinterpret_cast<volatile uint8_t*>(address);
}

// 0: not SRAM; else the SaveType.
uint16_t probe_sram() {
  uint8_t a[SRAM_PROBE_BYTES], b[SRAM_PROBE_BYTES];
  for (uint32_t k = 0; k < SRAM_PROBE_BYTES; ++k) {
    a[k] = save_byte(k);
    b[k] = save_byte(SRAM_UPPER_HALF + k);
    save_byte(k) = static_cast<uint8_t>(a[k] + PROBE_DELTA);
  }
  bool writable = true, upper_unchanged = true;
  for (uint32_t k = 0; k < SRAM_PROBE_BYTES; ++k) {
    const uint8_t a2 = save_byte(k);
    const uint8_t b2 = save_byte(SRAM_UPPER_HALF + k);
    save_byte(k) = a[k];
    writable = writable && a2 == static_cast<uint8_t>(a[k] + PROBE_DELTA);
    upper_unchanged = upper_unchanged && b2 == b[k];
  }
  if (!writable) return SAVE_NONE;
  return upper_unchanged ? SAVE_SRAM_BANKED : SAVE_SRAM256K;
}

uint16_t probe_flash_save() {
  flash_save_command(FLASH_SAVE_IDENTIFIER);
  read_the_window(ROM_BASE, 2000);
  const uint8_t m = save_byte(0);
  const uint8_t d = save_byte(1);
  flash_save_command(FLASH_SAVE_RESET);
  if (m == 0xC2 && d == 0x09) {
    save_chip_index = 0;
    return SAVE_FLASH1M;
  }
  if (m == 0x62 && d == 0x13) {
    save_byte(FLASH_SAVE_COMMAND1) = FLASH_SAVE_RESET;  // this chip wants a second one
    save_chip_index = 1;
    return SAVE_FLASH1M;
  }
  for (uint16_t i = 0; i < sizeof FLASH_512K_CHIPS / sizeof FLASH_512K_CHIPS[0]; ++i) {
    if (FLASH_512K_CHIPS[i].manufacturer == m && FLASH_512K_CHIPS[i].device == d) {
      save_chip_index = i;
      return SAVE_FLASH512K;
    }
  }
  return SAVE_NONE;
}

uint16_t probe_large_flash() {
  rom_write(LARGE_FLASH_BASE, FLASH_READ_IDENTIFIER);
  if (rom_read(LARGE_FLASH_BASE) != LARGE_FLASH_MANUFACTURER || rom_read(LARGE_FLASH_BASE + 2) != LARGE_FLASH_DEVICE) {
    // A ROM that reaches this offset took the identifier command; the read
    // mode at the end of the identification that follows returns it.
    return SAVE_NONE;
  }
  // The first save read is a plain memory read: the chip must read its array
  // by then, not the status that the unlock left it in. It ends as after any
  // other command it is given: ready, status cleared, reading its array.
  (void)large_flash_command(LARGE_FLASH_STATUS, FLASH_LOCK_SETUP, FLASH_CONFIRM, FLASH_POLL_LIMIT);
  return SAVE_FLASH8M;
}

void add_delta(const uint8_t* from, uint8_t* to) {
  for (uint32_t k = 0; k < 8; ++k) to[k] = static_cast<uint8_t>(from[k] + PROBE_DELTA);
}
bool same_block(const uint8_t* x, const uint8_t* y) {
  for (uint32_t k = 0; k < 8; ++k)
    if (x[k] != y[k]) return false;
  return true;
}

// A block write of the wrong width reaches the 512-byte part as a write to its
// block 0, so that block is read first and put back.
uint16_t probe_eeprom() {
  uint8_t o4[8], o64[8], t[8], r[8];
  eeprom_read_block(EepromFraming::BITS_6, 0, o4);
  eeprom_read_block(EepromFraming::BITS_14, EEPROM_FIRST_14BIT_ONLY_BLOCK, o64);
  add_delta(o64, t);
  eeprom_write_block(EepromFraming::BITS_14, EEPROM_FIRST_14BIT_ONLY_BLOCK, t);
  eeprom_read_block(EepromFraming::BITS_14, EEPROM_FIRST_14BIT_ONLY_BLOCK, r);
  if (same_block(r, t)) {
    eeprom_write_block(EepromFraming::BITS_14, EEPROM_FIRST_14BIT_ONLY_BLOCK, o64);
    return SAVE_EEP64K;
  }
  add_delta(o4, t);
  eeprom_write_block(EepromFraming::BITS_6, 0, t);
  eeprom_read_block(EepromFraming::BITS_6, 0, r);
  if (same_block(r, t)) {
    eeprom_write_block(EepromFraming::BITS_6, 0, o4);
    return SAVE_EEP4K;
  }
  // Nothing read back what was written: the copies came through those same
  // reads, so writing them back could only put unreliable bytes in place of
  // whatever is there.
  return SAVE_NONE;
}

}  // namespace

uint16_t detect_save_type() {
  uint16_t type = probe_sram();
  if (type == SAVE_NONE) {
    read_the_window(SAVE_WINDOW_ADDRESS, 0x10000);
    type = probe_flash_save();
  }
  if (type == SAVE_NONE) type = probe_large_flash();
  if (type == SAVE_NONE) type = probe_eeprom();
  current_save_type = type;
  return type;
}

extern "C" void handle_detect_save(const CommandRecord&) { send_word(detect_save_type()); }

}  // namespace target
