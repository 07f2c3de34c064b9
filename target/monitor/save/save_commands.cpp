// The save memory commands: reads and SRAM writes through the save window,
// the flash save and large flash save writes, the EEPROM block reads and
// writes, and the two 32 KB bank copies. A write handler sets
// save_write_failed when the memory did not take the data; the command loop
// then acknowledges with WRITE_FAILED_WORD instead of DONE_WORD.
//
// A read and an SRAM write that stay within one 64 KB window and move whole
// words go straight between the link and the save window, each word's bytes
// read, or written and read back, while the next word is on the link. Any
// other goes through the work buffer, as a whole. A flash save write takes
// its data into the work buffer itself, while the chip erases.
#include "save/save_commands.h"

#include "cart/bank_control.h"
#include "checks_build.h"
#include "memory_map.h"
#include "monitor_variables.h"
#include "save/eeprom_block.h"
#include "save/flash_save.h"
#include "save/large_flash_save.h"
#include "save/save_window.h"
#include "serial_link.h"
#include "tethra_protocol.h"

namespace target {

namespace {

using namespace tethra;

constexpr uint32_t HALF_BANK_BYTES = 0x8000;
constexpr uint32_t EEPROM_BLOCK_BYTES = 8;
constexpr uint32_t SECTOR_NUMBER_MASK = 0xFFFF;

bool banked_sram() { return current_save_type == SAVE_SRAM_BANKED; }

uint32_t sectors_for_bytes(uint32_t bytes, uint32_t sector_bytes) {
  return bytes / sector_bytes + (bytes % sector_bytes != 0);
}

// A byte at a time, in ascending order: the save window is on an 8-bit bus.
void copy_bytes(const volatile uint8_t* from, volatile uint8_t* to, uint32_t n) {
  for (const volatile uint8_t* const end = from + n; from != end;) *to++ = *from++;
}

bool bytes_match(const volatile uint8_t* memory, const uint8_t* expected, uint32_t n) {
  for (uint32_t k = 0; k < n; ++k)
    if (memory[k] != expected[k]) return false;
  return true;
}

// Whole words within one window, which a straight transfer moves.
bool straight_transfer(uint32_t a, uint32_t length) {
  return length % 4 == 0 && a % SAVE_WINDOW_BYTES + length <= SAVE_WINDOW_BYTES;
}

// The bank that holds save offset o, on the memories that have banks.
void select_bank_of(uint32_t o) {
  if (current_save_type == SAVE_FLASH1M) flash1m_select_bank(o >> 16);
  if (banked_sram()) select_save_bank(static_cast<uint16_t>(o >> 16));
}

// Each run of bytes within one 64 KB bank is a plain copy loop; the bank is
// selected where a run starts.
void read_save_to_work_buffer(uint32_t a, uint32_t length) {
  for (uint32_t i = 0; i < length;) {
    const uint32_t o = a + i;
    select_bank_of(o);
    const uint32_t in_bank = SAVE_WINDOW_BYTES - o % SAVE_WINDOW_BYTES;
    const uint32_t run = length - i < in_bank ? length - i : in_bank;
    copy_bytes(&save_byte(o % SAVE_WINDOW_BYTES), work_buffer() + i, run);
    i += run;
  }
}

// A write past the window's end goes on from its start.
void write_sram_from_work_buffer(uint32_t a, uint32_t length) {
  for (uint32_t i = 0; i < length;) {
    const uint32_t o = (a + i) % SAVE_WINDOW_BYTES;
    const uint32_t in_window = SAVE_WINDOW_BYTES - o;
    const uint32_t run = length - i < in_window ? length - i : in_window;
    copy_bytes(work_buffer() + i, &save_byte(o), run);
    // The chunk read back: a missing or failing chip, or a bank that did not
    // switch, shows here.
    if (tethra::CHECKS_BUILT && !bytes_match(&save_byte(o), work_buffer() + i, run)) save_write_failed = true;
    i += run;
  }
}

EepromFraming eeprom_framing() {
  return current_save_type == SAVE_EEP4K ? EepromFraming::BITS_6 : EepromFraming::BITS_14;
}

// The words of the EEPROM's blocks from block `next` on, two a block.
// The high word of a block is gathered from its reply while its low word is
// on the link; the next block is read while the high word is.
struct EepromReader {
  EepromFraming framing;
  uint32_t next;
  bool high_due;
  EepromReply reply;  // of the block read last
};

uint32_t next_eeprom_word(void* state) {
  EepromReader& r = *static_cast<EepromReader*>(state);
  if (r.high_due) {
    r.high_due = false;
    return eeprom_reply_high(r.reply);
  }
  eeprom_request_block(r.framing, r.next++ & SECTOR_NUMBER_MASK, r.reply);
  r.high_due = true;
  return eeprom_reply_low(r.reply);
}

void write_large_flash_save(uint32_t a, uint32_t length) {
  const uint32_t first = (a / LARGE_FLASH_SECTOR_BYTES) & SECTOR_NUMBER_MASK;
  const uint32_t sectors = sectors_for_bytes(length, LARGE_FLASH_SECTOR_BYTES);
  for (uint32_t i = 0; i < sectors; ++i) {
    const uint8_t* source = work_buffer() + i * LARGE_FLASH_SECTOR_BYTES;
    if (!large_flash_write_sector((first + i) & SECTOR_NUMBER_MASK, source, first, sectors)) {
      save_write_failed = true;
      return;
    }
  }
}

}  // namespace

extern "C" void handle_read_save(const CommandRecord& record) {
  const uint32_t a = record.address;
  if (straight_transfer(a, record.length)) {
    select_bank_of(a);
    serial_send_bytes(record.length / 4, &save_byte(a % SAVE_WINDOW_BYTES));
  } else {
    read_save_to_work_buffer(a, record.length);
    serial_send(words_for_bytes(record.length), work_buffer());
  }
  if (banked_sram()) select_save_bank(0);
}

// One write stays in the bank of its first offset; the host's 4 KB blocks at
// multiples of 4 KB never cross one.
extern "C" void handle_write_sram(const CommandRecord& record) {
  const uint32_t a = record.address;
  if (banked_sram()) select_save_bank(static_cast<uint16_t>(a >> 16));
  if (straight_transfer(a, record.length)) {
    // Read back word by word: a missing or failing chip, or a bank that did
    // not switch, shows here.
    if (!serial_receive_bytes(record.length / 4, &save_byte(a % SAVE_WINDOW_BYTES))) save_write_failed = true;
  } else {
    serial_receive(words_for_bytes(record.length), work_buffer());
    write_sram_from_work_buffer(a, record.length);
  }
  if (banked_sram()) select_save_bank(0);
}

// 32 KB bank n is the half n mod 2 of 64 KB bank n >> 1.
extern "C" void handle_save_bank_to_ram(const CommandRecord& record) {
  const uint32_t n = record.address;
  select_save_bank(static_cast<uint16_t>(n >> 1));
  for (uint32_t i = 0; i < HALF_BANK_BYTES; ++i) work_buffer()[i] = save_byte((n % 2) * HALF_BANK_BYTES + i);
  select_save_bank(0);
}

extern "C" void handle_ram_to_save_bank(const CommandRecord& record) {
  const uint32_t n = record.address;
  select_save_bank(static_cast<uint16_t>(n >> 1));
  for (uint32_t i = 0; i < HALF_BANK_BYTES; ++i) save_byte((n % 2) * HALF_BANK_BYTES + i) = work_buffer()[i];
  select_save_bank(0);
}

// A length that is not a whole number of sectors still writes the whole last
// sector, with what the work buffer holds past the data. The first sector's
// erase runs while the data is on the link.
extern "C" void handle_write_flash_save(const CommandRecord& record) {
  const uint32_t words = words_for_bytes(record.length);
  if (current_save_type == SAVE_FLASH8M) {
    serial_receive(words, work_buffer());
    write_large_flash_save(record.address, record.length);
    return;
  }
  const uint32_t first = record.address / FLASH_SAVE_SECTOR_BYTES;
  const uint32_t sectors = sectors_for_bytes(record.length, FLASH_SAVE_SECTOR_BYTES);
  const bool erase_begun = sectors != 0 && flash_save_begin_erase(first & SECTOR_NUMBER_MASK);
  serial_receive(words, work_buffer());
  for (uint32_t i = 0; i < sectors; ++i) {
    if (!flash_save_write_sector((first + i) & SECTOR_NUMBER_MASK, work_buffer() + i * FLASH_SAVE_SECTOR_BYTES,
                                 erase_begun && i == 0)) {
      save_write_failed = true;
      return;
    }
  }
}

// Only whole blocks move; the bytes of a partial last block are neither read
// nor written, and its words go from the work buffer as it was. A read of
// whole blocks goes straight to the link: each block is read while the
// block's first word, or the word before it, is on the link.
extern "C" void handle_read_eeprom(const CommandRecord& record) {
  const uint32_t first = record.address / EEPROM_BLOCK_BYTES;
  if (record.length % EEPROM_BLOCK_BYTES == 0) {
    EepromReader reader;
    reader.framing = eeprom_framing();
    reader.next = first;
    reader.high_due = false;
    serial_send_made(record.length / 4, next_eeprom_word, &reader);
    return;
  }
  for (uint32_t i = 0; i < record.length / EEPROM_BLOCK_BYTES; ++i)
    eeprom_read_block(eeprom_framing(), (first + i) & SECTOR_NUMBER_MASK, work_buffer() + EEPROM_BLOCK_BYTES * i);
  serial_send(words_for_bytes(record.length), work_buffer());
}

extern "C" void handle_write_eeprom(const CommandRecord& record) {
  const uint32_t first = record.address / EEPROM_BLOCK_BYTES;
  for (uint32_t i = 0; i < record.length / EEPROM_BLOCK_BYTES; ++i) {
    const uint32_t block = (first + i) & SECTOR_NUMBER_MASK;
    const uint8_t* const source = work_buffer() + EEPROM_BLOCK_BYTES * i;
    // Each block read back once written: it must be the one sent.
    uint8_t back[EEPROM_BLOCK_BYTES];
    if (!eeprom_write_block(eeprom_framing(), block, source) ||
        (tethra::CHECKS_BUILT &&
         (eeprom_read_block(eeprom_framing(), block, back), !bytes_match(back, source, EEPROM_BLOCK_BYTES)))) {
      save_write_failed = true;
      return;
    }
  }
}

}  // namespace target
