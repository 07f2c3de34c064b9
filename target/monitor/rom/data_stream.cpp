// The ring of a programming command's data phase, and the status waits that
// keep the link busy.
#include "data_stream.h"

#include "cart/cartridge_bus.h"
#include "cart/flash_commands.h"
#include "cart/flash_status_wait.h"
#include "link_check.h"
#include "memory_map.h"
#include "serial_link.h"

namespace target {

namespace {

constexpr uint32_t RING_WORDS = 2 * PIECE_WORDS;
constexpr uint32_t RING_MASK = RING_WORDS - 1;
static_assert((RING_WORDS & RING_MASK) == 0 && RING_WORDS * 4 <= WORK_BUFFER_BYTES);

// Word counts from the start of the data phase.
uint32_t total = 0;        // words of the data phase
uint32_t armed = 0;        // words armed, the one on the link included
uint32_t stored = 0;       // words in the ring
uint32_t piece_start = 0;  // the current piece's first word
uint32_t room_end = 0;     // no word at or past it is armed: it would overwrite data still needed
bool on_the_link = false;  // word number `armed - 1` is

volatile uint32_t* ring_at(uint32_t word) {
  return reinterpret_cast<volatile uint32_t*>(WORK_BUFFER_ADDRESS) + (word & RING_MASK);
}

bool more_to_come() { return on_the_link || armed != total; }
bool may_arm() { return armed != total && armed != room_end; }

// Lands the word on the link, arming the next one (with `next`, which
// may_arm() gave) as soon as it is in: the link is idle only between the two.
// The word is stored and counted in the link's CRC while the next one is on
// the link.
[[gnu::always_inline]] inline void land(bool next) {
  const uint32_t word = serial_take_word(next);
  armed += next;
  on_the_link = next;
  *ring_at(stored) = word;
  link_crc = crc_add_word(link_crc, word);
  ++stored;
}

// One read of the chip's status at `address` per word on the link (with
// `command`, a read-status command before each): what decides the next
// arming is looked at before the read, so that only the read's end, the
// wait's end and the arming lie between two words.
uint16_t poll_streaming(uintptr_t address, uint32_t reads, bool command) {
  uint16_t status = 0;
  for (; reads != 0; --reads) {
    stream_ahead();
    const bool link = on_the_link;
    const bool next = may_arm();
    if (command) rom_write(address, FLASH_READ_STATUS);
    status = rom_read(address);
    if (status & FLASH_STATUS_READY) break;
    if (link) land(next);
  }
  return status;
}

}  // namespace

void stream_begin(uint32_t words) {
  total = words;
  armed = stored = piece_start = 0;
  room_end = RING_WORDS;
  on_the_link = false;
}

void stream_ahead() {
  if (on_the_link || !may_arm()) return;
  serial_arm_word();
  on_the_link = true;
  ++armed;
}

void stream_land() {
  if (on_the_link) land(may_arm());
}

volatile uint16_t* stream_piece_data() { return reinterpret_cast<volatile uint16_t*>(ring_at(piece_start)); }

void stream_await(const volatile uint16_t* end) {
  const uint32_t needed = piece_start + static_cast<uint32_t>(end - stream_piece_data() + 1) / 2;
  while (stored < needed && more_to_come()) {
    stream_ahead();
    stream_land();
  }
}

void stream_next_piece() {
  piece_start += PIECE_WORDS;
  room_end = piece_start + RING_WORDS;
}

void stream_end() {
  room_end = UINT32_MAX;
  while (more_to_come()) {
    stream_ahead();
    stream_land();
  }
}

uint16_t poll_status_streaming(uintptr_t address, uint32_t reads) { return poll_streaming(address, reads, true); }

uint16_t read_until_ready_streaming(uintptr_t address, uint32_t reads) { return poll_streaming(address, reads, false); }

}  // namespace target
