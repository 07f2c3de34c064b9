// CMD_PROGRAM_ROM and CMD_PROGRAM_ROM_NOERASE, and the programming behaviours
// of the ROM kinds. Every part is read back once programmed. A word of the
// data phase is on the link while the CPU sets up each operation, during each
// read of a chip's status and during the read-back (data_stream.h).

#include "block_erase.h"
#include "cart/bank_control.h"
#include "cart/cartridge_bus.h"
#include "cart/flash_commands.h"
#include "cart/flash_read_mode.h"
#include "cart/flash_status_wait.h"
#include "cart/jedec_flash_commands.h"
#include "checks_build.h"
#include "data_stream.h"
#include "memory_map.h"
#include "monitor_variables.h"
#include "rom_commands.h"
#include "rom_fault.h"
#include "rom_kind.h"
#include "rom_kind_behaviours.h"
#include "serial_link.h"
#include "tethra_protocol.h"
#include "word_groups.h"

namespace target {

namespace {

using namespace tethra;

// What the pair kinds program in one operation, in halfwords of the window.
constexpr uint32_t BUFFER_PAIR_UNIT = 32;
constexpr uint32_t WORD_PAIR_UNIT = 2;
constexpr uint32_t PAGE_PAIR_UNIT = 256;
static_assert(BUFFER_PAIR_UNIT % 16 == 0 && PAGE_PAIR_UNIT % 16 == 0, "write_unit writes whole groups of 16 halfwords");
constexpr uint32_t BUFFER_UNIT = 16;  // the single buffered chip, at window indices that are multiples of it
constexpr uint16_t BUFFER_COUNT = BUFFER_UNIT - 1;
constexpr uint32_t WINDOW_HALFWORDS = 0x1000000;  // one 32 MB bank
// Halfwords read back while one word is on the link.
constexpr uint32_t READ_BACK_STRETCH = 2 * GROUP_BYTES;

// The `halfwords` of the unit at window index `unit` to the bus from `a` on.
// A unit wholly inside the piece, at a word of the buffer, goes word by word:
// the common case, and the loop the link waits for.
void write_unit(uintptr_t a, const Piece& piece, uint32_t unit, uint32_t halfwords) {
  const uint32_t i = unit - piece.first;
  if (unit >= piece.first && i + halfwords <= piece.count && (reinterpret_cast<uintptr_t>(piece.data + i) & 3) == 0) {
    // The units are whole groups: 32 and 256 halfwords.
    write_groups(a, reinterpret_cast<const volatile uint32_t*>(piece.data + i), halfwords / (GROUP_BYTES / 2));
    return;
  }
  for (uint32_t j = 0; j < halfwords; ++j) rom_write(a + 2 * j, piece.at(unit + j));
}

uintptr_t bus_address(uint32_t window_index) { return ROM_BASE + 2 * window_index; }

// Receives until the piece's data are in up to window index `end`, or to the
// piece's end where the unit reaches past it; then arms the next word, which
// is on the link while the operation is set up.
void await_unit(const Piece& piece, uint32_t end) {
  const uint32_t in_piece = end - piece.first;
  stream_await(piece.data + (in_piece < piece.count ? in_piece : piece.count));
  stream_ahead();
}

bool intel_word(uintptr_t a, uint16_t value) {
  rom_write(a, FLASH_WORD_PROGRAM);
  rom_write(a, value);
  return intel_status_ok(poll_status_streaming(a, FLASH_WORD_POLL_LIMIT), a);
}

// Asks for the chip's write buffer; the chip answers with its status, bit 7
// set once the buffer is free. Asking again only while it is not: a chip
// that has granted the buffer takes the next write as the count. For the
// same reason no read-status command (0x70) goes between the request and the
// read: the chip reads its status after 0xE8 by itself.
bool buffer_granted(uintptr_t a) {
  for (uint32_t reads = FLASH_WORD_POLL_LIMIT; reads != 0; --reads) {
    rom_write(a, FLASH_BUFFERED_PROGRAM);
    if (rom_read(a) & FLASH_STATUS_READY) return true;
  }
  note_rom_fault(ROM_FAULT_NEVER_READY, a);
  return false;
}

bool intel_buffer(uintptr_t a, const volatile uint16_t* data) {
  if (!buffer_granted(a)) return false;
  rom_write(a, BUFFER_COUNT);
  for (uint32_t j = 0; j < BUFFER_UNIT; ++j) rom_write(a + 2 * j, data[j]);
  const uintptr_t last = a + 2 * (BUFFER_UNIT - 1);
  rom_write(last, FLASH_CONFIRM);
  return intel_status_ok(poll_status_streaming(last, FLASH_WORD_POLL_LIMIT), a);
}

void program_buffered(const Piece& piece) {
  for (uint32_t i = 0; i < piece.count && !rom_failed();) {
    const uint32_t w = piece.first + i;
    if (w % BUFFER_UNIT == 0 && piece.count - i >= BUFFER_UNIT) {
      await_unit(piece, w + BUFFER_UNIT);
      intel_buffer(bus_address(w), piece.data + i);
      i += BUFFER_UNIT;
    } else {
      await_unit(piece, w + 1);
      intel_word(bus_address(w), piece.data[i]);
      i += 1;
    }
  }
}

void program_words(const Piece& piece) {
  for (uint32_t i = 0; i < piece.count && !rom_failed(); ++i) {
    await_unit(piece, piece.first + i + 1);
    intel_word(bus_address(piece.first + i), piece.data[i]);
  }
}

// Data polling: a busy chip answers with bit 7 inverted and bit 6 toggling
// from read to read, so the value equals the data only once it is
// programmed. Bit 5 while it toggles means it ran out of time (as when a 1 is
// programmed over a 0), unless it finished just then. A chip that no longer
// toggles is done: if it then reads other than the data, the cell did not
// take it. A word of the data phase is on the link during each pair of reads.
uint32_t jedec_data_wait(uintptr_t a, uint16_t value) {
  for (uint32_t reads = FLASH_WORD_POLL_LIMIT; reads != 0; --reads, stream_land()) {
    stream_ahead();
    const uint16_t first = rom_read(a);
    if (first == value) return ROM_FAULT_NONE;
    const uint16_t second = rom_read(a);
    if (second == value) return ROM_FAULT_NONE;
    if (((first ^ second) & FLASH_JEDEC_TOGGLE) == 0) return ROM_FAULT_VERIFY;
    if (second & FLASH_JEDEC_TIMED_OUT) return rom_read(a) == value ? ROM_FAULT_NONE : ROM_FAULT_TIMED_OUT;
  }
  return ROM_FAULT_NEVER_READY;
}

void program_jedec(const Piece& piece) {
  for (uint32_t i = 0; i < piece.count && !rom_failed(); ++i) {
    const uintptr_t a = bus_address(piece.first + i);
    await_unit(piece, piece.first + i + 1);
    const uint16_t value = piece.data[i];
    jedec_command(FLASH_JEDEC_PROGRAM);
    rom_write(a, value);
    const uint32_t fault = jedec_data_wait(a, value);
    if (fault != ROM_FAULT_NONE) note_rom_fault(fault, a);
  }
}

// Both chips of a pair work at once; wait for both before looking at either.
bool pair_ready_ok(uintptr_t a) {
  const uint16_t low = read_until_ready_streaming(a, FLASH_WORD_POLL_LIMIT);
  const uint16_t high = read_until_ready_streaming(a + 2, FLASH_WORD_POLL_LIMIT);
  return intel_status_ok(low, a) && intel_status_ok(high, a + 2);
}

void program_word_pair(uintptr_t a, const Piece& piece, uint32_t unit) {
  rom_write(a, FLASH_WORD_PROGRAM);
  rom_write(a + 2, FLASH_WORD_PROGRAM);
  rom_write(a, piece.at(unit));
  rom_write(a + 2, piece.at(unit + 1));
  pair_ready_ok(a);
}

void program_page_pair(uintptr_t a, const Piece& piece, uint32_t unit) {
  rom_write(a, FLASH_PAGE_PROGRAM);
  rom_write(a + 2, FLASH_PAGE_PROGRAM);
  write_unit(a, piece, unit, PAGE_PAIR_UNIT);
  pair_ready_ok(a);
}

using PairOperation = void (*)(uintptr_t a, const Piece& piece, uint32_t unit);

// Every aligned unit of the window that holds some of the piece, in order.
void program_pair(const Piece& piece, uint32_t unit_halfwords, PairOperation operation) {
  const uint32_t end = piece.first + piece.count;
  for (uint32_t unit = piece.first & ~(unit_halfwords - 1); unit < end && !rom_failed(); unit += unit_halfwords) {
    await_unit(piece, unit + unit_halfwords);
    operation(bus_address(unit), piece, unit);
  }
}

void program_piece(const Piece& piece) {
  const RomKind& kind = current_rom_kind();
  kind.clear_status(piece.first);
  kind.program_piece(piece);
}

void verify_piece(const Piece& piece) { current_rom_kind().verify_piece(piece); }

// The first halfword of the part at window index `w` that reads back other
// than `data`, or `count` when all of it matches. Words where both sides are
// word-aligned (one bus access of two halfwords), halfwords elsewhere.
uint32_t first_difference(uint32_t w, const volatile uint16_t* data, uint32_t count) {
  uint32_t i = 0;
  const bool words_line_up = ((w & 1) == 0) == ((reinterpret_cast<uintptr_t>(data) & 2) == 0);
  if (words_line_up) {
    if ((w & 1) != 0 && count != 0) {
      if (rom_read(bus_address(w)) != data[0]) return 0;
      i = 1;
    }
    const volatile uint32_t* expected = reinterpret_cast<const volatile uint32_t*>(data + i);
    const volatile uint32_t* flash = reinterpret_cast<const volatile uint32_t*>(bus_address(w + i));
    // Whole groups first; the words of a group that differs are looked at
    // one by one below.
    const uint32_t equal = equal_groups(flash, expected, (count - i) / (GROUP_BYTES / 2));
    i += equal * (GROUP_BYTES / 2);
    flash += equal * (GROUP_BYTES / 4);
    expected += equal * (GROUP_BYTES / 4);
    for (; i + 2 <= count; i += 2)
      if (*flash++ != *expected++) break;
  }
  for (; i < count; ++i)
    if (rom_read(bus_address(w + i)) != data[i]) return i;
  return count;
}

// The buffered pair's units overlap the link: each starts as soon as its
// data are in, and is checked once the next one's data are in, the chips
// having programmed it meanwhile (a unit takes them less time than its words
// take on the link). So the check finds them ready, and between two units
// they wait only for the status, the read-back of one unit and the set-up of
// the next, with a word of the data phase on the link during each. A whole
// unit is read back into fast RAM then, and compared once the chips work on
// the next.
constexpr uint32_t PAIR_UNIT_GROUPS = BUFFER_PAIR_UNIT / (GROUP_BYTES / 2);

// The unit's part of the piece.
struct UnitPart {
  uint32_t from;  // window index of its first halfword
  uint32_t count;
  const volatile uint16_t* data;
  // All of the unit, at a word of the buffer: read back in groups.
  bool whole() const { return count == BUFFER_PAIR_UNIT && (reinterpret_cast<uintptr_t>(data) & 3) == 0; }
};

UnitPart part_of(const Piece& piece, uint32_t unit) {
  const uint32_t end = piece.first + piece.count;
  const uint32_t from = unit < piece.first ? piece.first : unit;
  const uint32_t count = (unit + BUFFER_PAIR_UNIT < end ? unit + BUFFER_PAIR_UNIT : end) - from;
  return {from, count, piece.data + (from - piece.first)};
}

// True once the chips have the unit; a failure is noted.
bool start_buffered_pair_unit(uintptr_t a, const Piece& piece, uint32_t unit) {
  if (!buffer_granted(a) || !buffer_granted(a + 2)) return false;
  const uint16_t count = static_cast<uint16_t>(BUFFER_PAIR_UNIT / 2 - 1);
  rom_write(a, count);
  rom_write(a + 2, count);
  // A whole unit from the fast copy of the data where it still holds them,
  // looked up before the word that lands next.
  const uint32_t i = unit - piece.first;
  const volatile uint32_t* copy = nullptr;
  if (unit >= piece.first && i + BUFFER_PAIR_UNIT <= piece.count)
    copy = stream_fast_copy(piece.data + i, BUFFER_PAIR_UNIT / 2, 1);
  stream_land();
  if (copy != nullptr)
    write_groups(a, copy, PAIR_UNIT_GROUPS);
  else
    write_unit(a, piece, unit, BUFFER_PAIR_UNIT);
  const uintptr_t last = a + 2 * (BUFFER_PAIR_UNIT - 2);
  rom_write(last, FLASH_CONFIRM);
  rom_write(last + 2, FLASH_CONFIRM);
  return true;
}

// True when both chips report the unit at `a` done without an error, and
// then, where the build checks, back in read mode; a failure is noted.
bool buffered_pair_unit_done(uintptr_t a) {
  // After the confirm the chips read their status by themselves. Both are
  // ready at the first look unless they are slower than the link.
  const uintptr_t last = a + 2 * (BUFFER_PAIR_UNIT - 2);
  uint16_t low = rom_read(last);
  uint16_t high = rom_read(last + 2);
  if (!(low & high & FLASH_STATUS_READY)) {
    low = read_until_ready_streaming(last, FLASH_WORD_POLL_LIMIT);
    high = read_until_ready_streaming(last + 2, FLASH_WORD_POLL_LIMIT);
  }
  if ((low & high & FLASH_STATUS_READY) && ((low | high) & FLASH_STATUS_ERRORS) == 0) {
    // Read mode again for the read-back.
    if (tethra::CHECKS_BUILT) {
      rom_write(a + 2, FLASH_READ_ARRAY);
      rom_write(a, FLASH_READ_ARRAY);
    }
    return true;
  }
  if (intel_status_ok(low, a)) intel_status_ok(high, a + 2);
  return false;
}

volatile uint16_t* unit_read_back() { return reinterpret_cast<volatile uint16_t*>(UNIT_READ_BACK_ADDRESS); }

// With the chips in read mode: a whole unit into fast RAM; any other part
// compared at once. A difference is noted.
void read_back_unit(uintptr_t a, const UnitPart& part) {
  if (part.whole()) {
    copy_groups(reinterpret_cast<volatile uint32_t*>(unit_read_back()), reinterpret_cast<const volatile uint32_t*>(a),
                PAIR_UNIT_GROUPS);
    return;
  }
  const uint32_t differs = first_difference(part.from, part.data, part.count);
  if (differs != part.count) note_rom_fault(ROM_FAULT_VERIFY, bus_address(part.from + differs));
}

// A whole unit's read-back against its data, a group per word on the link;
// the first halfword that differs is noted.
void compare_read_back(const UnitPart& part) {
  if (!part.whole()) return;
  const volatile uint16_t* back = unit_read_back();
  // Against the data in the ring, which the link's CRC counts, whichever
  // copy the unit was written from.
  for (uint32_t i = 0; i < BUFFER_PAIR_UNIT; i += GROUP_BYTES / 2) {
    stream_land();
    if (equal_groups(reinterpret_cast<const volatile uint32_t*>(back + i),
                     reinterpret_cast<const volatile uint32_t*>(part.data + i), 1) == 1)
      continue;
    while (back[i] == part.data[i]) ++i;
    note_rom_fault(ROM_FAULT_VERIFY, bus_address(part.from + i));
    return;
  }
}

void program_buffered_pair_units(const Piece& piece) {
  const uint32_t end = piece.first + piece.count;
  uint32_t unit = piece.first & ~(BUFFER_PAIR_UNIT - 1);
  if (unit >= end) return;
  await_unit(piece, unit + BUFFER_PAIR_UNIT);
  start_buffered_pair_unit(bus_address(unit), piece, unit);
  for (;;) {
    const uint32_t next = unit + BUFFER_PAIR_UNIT;
    const bool more = next < end && !rom_failed();
    // The next unit's data (to the piece's end where it reaches past it); the
    // last word's landing armed the one after.
    if (more) {
      const uint32_t in_piece = next + BUFFER_PAIR_UNIT - piece.first;
      stream_await(piece.data + (in_piece < piece.count ? in_piece : piece.count));
    }
    if (!buffered_pair_unit_done(bus_address(unit))) return;
    const UnitPart part = part_of(piece, unit);
    if (tethra::CHECKS_BUILT) read_back_unit(bus_address(unit), part);
    if (!more || rom_failed()) {
      if (tethra::CHECKS_BUILT) compare_read_back(part);
      return;
    }
    stream_land();
    const bool started = start_buffered_pair_unit(bus_address(next), piece, next);
    if (tethra::CHECKS_BUILT) compare_read_back(part);
    if (rom_failed()) {
      // What the chips took before the failure is done with.
      if (started) buffered_pair_unit_done(bus_address(next));
      return;
    }
    unit = next;
  }
}

// Programs n halfwords from `buffer` at halfword index h of the whole ROM.
// A piece that runs past the end of the window goes on at the start of the
// next bank, once the chips of this one are back in read mode and the part
// read back. The window's end is aligned to every unit.
void program_at(uint32_t h, const volatile uint16_t* buffer, uint32_t n) {
  select_rom_bank(rom_bank_of_halfword(h));
  for (uint32_t done = 0; done != n && !rom_failed();) {
    const uint32_t w = window_index_of_halfword(h + done);
    const uint32_t part = n - done < WINDOW_HALFWORDS - w ? n - done : WINDOW_HALFWORDS - w;
    if (done != 0) select_rom_bank(rom_bank_of_halfword(h + done));
    program_piece(Piece{buffer + done, w, part});
    // In the bank the part went to: read mode again, and the part read back.
    flash_read_mode(h + done);
    if (tethra::CHECKS_BUILT && !rom_failed()) verify_piece(Piece{buffer + done, w, part});
    done += part;
  }
}

// The data phase is the command's length in words; each piece's block is
// erased where the piece starts one. After a failure nothing more is erased
// or programmed, and the rest of the data is still taken in.
void program_rom(const CommandRecord& record, bool erase) {
  clear_rom_fault();
  stream_begin(record.length / 4 + (record.length % 4 != 0));
  // A length of 0 has no piece: nothing is erased or programmed.
  for (uint32_t remaining = record.length, done = 0; remaining != 0 && !rom_failed();) {
    const uint32_t piece = remaining < PIECE_BYTES ? remaining : PIECE_BYTES;
    const uint32_t o = record.address + done;
    // Every block size is a power of two.
    if (erase && (block_size == 0 || (o & (block_size - 1)) == 0)) erase_block(o >> 1);
    if (!rom_failed()) program_at(o >> 1, stream_piece_data(), (piece + 1) >> 1);
    stream_next_piece();
    remaining -= piece;
    done += piece;
  }
  stream_end();
}

}  // namespace

void program_buffered_piece(const Piece& piece) { program_buffered(piece); }
void program_word_piece(const Piece& piece) { program_words(piece); }
void program_jedec_piece(const Piece& piece) { program_jedec(piece); }
void program_buffered_pair_piece(const Piece& piece) { program_buffered_pair_units(piece); }
void checked_while_programmed(const Piece&) {}
void program_word_pair_piece(const Piece& piece) { program_pair(piece, WORD_PAIR_UNIT, program_word_pair); }
void program_page_pair_piece(const Piece& piece) { program_pair(piece, PAGE_PAIR_UNIT, program_page_pair); }

// The first halfword that differs is the write's fault: the chips reported
// the operation done, but the flash did not take it (a worn cell), or it held
// data that programming cannot change back (a block that was not erased).
// Compared a stretch at a time, each while a word is on the link.
void read_back_piece(const Piece& piece) {
  for (uint32_t i = 0; i < piece.count; i += READ_BACK_STRETCH) {
    const uint32_t n = piece.count - i < READ_BACK_STRETCH ? piece.count - i : READ_BACK_STRETCH;
    stream_await(piece.data + i + n);
    stream_ahead();
    const uint32_t differs = first_difference(piece.first + i, piece.data + i, n);
    stream_land();
    if (differs != n) {
      note_rom_fault(ROM_FAULT_VERIFY, bus_address(piece.first + i + differs));
      return;
    }
  }
}

extern "C" void handle_program_rom(const CommandRecord& record) { program_rom(record, true); }
extern "C" void handle_program_rom_noerase(const CommandRecord& record) { program_rom(record, false); }

}  // namespace target
