// The ring of a programming command's data phase, and the status waits that
// keep the link busy.
#include "data_stream.h"

#include "cart/cartridge_bus.h"
#include "cart/flash_commands.h"
#include "cart/flash_status_wait.h"
#include "link_check.h"
#include "memory_map.h"
#include "serial_link.h"
#include "serial_transfer.h"

namespace target {

namespace {

constexpr uint32_t RING_WORDS = 2 * PIECE_WORDS;
// How far the link may run ahead of the current piece's end: a whole piece,
// so that it goes on at its own rate while the chips wait for the CPU (the
// blank check of a block, the check of each unit) and catch up afterwards.
constexpr uint32_t LOOKAHEAD_WORDS = PIECE_WORDS;
static_assert(LOOKAHEAD_WORDS <= RING_WORDS - PIECE_WORDS);
constexpr uint32_t RING_MASK = RING_WORDS - 1;
static_assert((RING_WORDS & RING_MASK) == 0 && RING_WORDS * 4 <= WORK_BUFFER_BYTES);

// Word counts from the start of the data phase; one record, so that the code
// reaches all of it from one address.
struct Stream {
  uint32_t total;        // words of the data phase
  uint32_t armed;        // words armed, the one on the link included
  uint32_t stored;       // words in the ring; one less than armed while a word is on the link
  uint32_t counted;      // words counted in the link's CRC, the first `counted` of those stored
  uint32_t piece_start;  // the current piece's first word
  uint32_t arm_limit;    // no word at or past it is armed: past the data phase, or over data still needed
};
Stream s{};

volatile uint32_t* ring_at(uint32_t word) {
  return reinterpret_cast<volatile uint32_t*>(WORK_BUFFER_ADDRESS) + (word & RING_MASK);
}

// The last COPY_WORDS words, in fast RAM as well, each at its index in the
// ring modulo COPY_WORDS.
constexpr uint32_t COPY_WORDS = 64;
static_assert(RING_WORDS % COPY_WORDS == 0);
volatile uint32_t* copy_at(uint32_t word) {
  return reinterpret_cast<volatile uint32_t*>(STREAM_COPY_ADDRESS) + (word & (COPY_WORDS - 1));
}

bool on_the_link() { return s.armed != s.stored; }
bool more_to_come() { return s.stored != s.total; }
bool may_arm() { return s.armed != s.arm_limit; }
uint32_t smaller(uint32_t a, uint32_t b) { return a < b ? a : b; }

// The words are counted in the link's CRC from the ring, in order, where the
// CPU waits for the link anyway (receive_until): the work between two words
// that the chips wait for is then only the store. No further behind than
// this, so that no word's place in the ring is taken again before it counts.
constexpr uint32_t CRC_LAG_LIMIT = PIECE_WORDS;
static_assert(CRC_LAG_LIMIT < RING_WORDS);

[[gnu::noinline]] void count_one() {
  link_crc = crc_add_word(link_crc, *ring_at(s.counted));
  ++s.counted;
}

bool behind() { return tethra::CHECKS_BUILT && s.counted != s.stored; }

// Lands the word on the link, arming the next one (with `next`, which
// may_arm() gave) as soon as it is in: the link is idle only between the two.
// The word is stored while the next one is on the link.
[[gnu::always_inline]] inline void land(bool next) {
  const uint32_t word = serial_take_word(next);
  s.armed += next;
  *ring_at(s.stored) = word;
  *copy_at(s.stored) = word;
  ++s.stored;
  if (tethra::CHECKS_BUILT && s.stored - s.counted > CRC_LAG_LIMIT) count_one();
}

// One read of the chip's status at `address` per word on the link (with
// `command`, a read-status command before each): what decides the next
// arming is looked at before the read, so that only the read's end, the
// wait's end and the arming lie between two words.
[[gnu::noinline]] uint16_t poll_streaming(uintptr_t address, uint32_t reads, bool command) {
  uint16_t status = 0;
  for (; reads != 0; --reads) {
    stream_ahead();
    const bool link = on_the_link();
    const bool next = may_arm();
    if (command) rom_write(address, FLASH_READ_STATUS);
    status = rom_read(address);
    if (status & FLASH_STATUS_READY) break;
    if (link) land(next);
    if (behind()) count_one();
  }
  return status;
}

}  // namespace

void stream_begin(uint32_t words) {
  s = Stream{.total = words,
             .armed = 0,
             .stored = 0,
             .counted = 0,
             .piece_start = 0,
             .arm_limit = smaller(words, PIECE_WORDS + LOOKAHEAD_WORDS)};
}

void stream_ahead() {
  if (on_the_link() || !may_arm()) return;
  serial_arm_word();
  ++s.armed;
}

void stream_land() {
  if (on_the_link())
    land(may_arm());
  else
    stream_ahead();
}

const volatile uint32_t* stream_fast_copy(const volatile uint16_t* data, uint32_t words, uint32_t landings) {
  // The first word's count in the data phase: the data are in the current
  // piece or after it. Then the words stored since; its place in the copy
  // is taken again once COPY_WORDS are.
  const uint32_t ring_index = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data) - WORK_BUFFER_ADDRESS) / 4;
  const uint32_t first = s.piece_start + ((ring_index - s.piece_start) & RING_MASK);
  const uint32_t since = s.stored - first;
  if ((reinterpret_cast<uintptr_t>(data) & 3) != 0 || since + landings > COPY_WORDS ||
      (first & (COPY_WORDS - 1)) > COPY_WORDS - words)
    return nullptr;
  return copy_at(first);
}

volatile uint16_t* stream_piece_data() { return reinterpret_cast<volatile uint16_t*>(ring_at(s.piece_start)); }

namespace {

// Receives until `needed` words are in, or no more are to come. While each
// word but the last is on the link, two of those behind are counted: the
// work that follows the last one starts at once.
void receive_until(uint32_t needed) {
  while (s.stored < needed && more_to_come()) {
    stream_ahead();
    stream_land();
    if (s.stored == needed) break;
    if (behind()) count_one();
    if (behind()) count_one();
  }
}

}  // namespace

void stream_await(const volatile uint16_t* end) {
  receive_until(s.piece_start + static_cast<uint32_t>(end - stream_piece_data() + 1) / 2);
}

void stream_next_piece() {
  s.piece_start += PIECE_WORDS;
  s.arm_limit = smaller(s.total, s.piece_start + PIECE_WORDS + LOOKAHEAD_WORDS);
}

void stream_end() {
  s.arm_limit = s.total;
  receive_until(UINT32_MAX);
  while (behind()) count_one();
}

uint16_t poll_status_streaming(uintptr_t address, uint32_t reads) { return poll_streaming(address, reads, true); }

uint16_t read_until_ready_streaming(uintptr_t address, uint32_t reads) { return poll_streaming(address, reads, false); }

}  // namespace target
