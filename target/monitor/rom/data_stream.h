// The data phase of a programming command, received while the chips work.
// The words go, in order, into a ring of two pieces (PIECE_WORDS words each,
// the last piece of a command shorter) at the start of the work buffer: the
// next piece comes in while the current one is programmed and read back, up
// to the next piece's end. Not more: the host waits for its reply after the
// last data word until the monitor has programmed everything it took in, and
// looks at the cable again when that takes more than a second (the chips
// program a piece in a fraction of one).
//
// The way to keep a word on the link while the CPU works: stream_ahead()
// arms the next word owed (and stores the one that came in before it), the
// work runs, stream_land() waits until the word is in. Between the two goes
// work of about a word's time on the link (268 cycles); longer work only
// leaves the link idle for the rest, shorter work waits. stream_land arms
// the next word as well, so a run of work can go between any two of them.
// Both do nothing when no word is owed or the ring is full. The cable clocks a word only
// once it is armed, so the host's words wait in the cable until then.
#pragma once

#include <stdint.h>

namespace target {

inline constexpr uint32_t PIECE_BYTES = 0x4000;
inline constexpr uint32_t PIECE_WORDS = PIECE_BYTES / 4;

// A data phase of `words` words begins; the first piece is the current one.
void stream_begin(uint32_t words);
void stream_ahead();
void stream_land();
// The fast copy of the `words` words (at most 64) from `data` on (in the
// current piece or after it, all of them in), or nullptr where `data` is not
// word-aligned, where words that came in since took some of the copy's
// place, or would when `landings` more land while it is read, or where it is
// not in one run. The last 64 words are kept so.
const volatile uint32_t* stream_fast_copy(const volatile uint16_t* data, uint32_t words, uint32_t landings);
// Where the current piece's data are, from its first word on.
volatile uint16_t* stream_piece_data();
// Receives until the current piece's data are in up to the halfword before
// `end` (a pointer into stream_piece_data()'s piece).
void stream_await(const volatile uint16_t* end);
// The current piece is done: its place in the ring is free; the next piece
// is the current one.
void stream_next_piece();
// Receives every word still owed; what is not needed any more goes anywhere
// in the ring. Afterwards stream_ahead and stream_land do nothing.
void stream_end();

// The waits of cart/flash_status_wait.h, with a word of the data phase on the
// link during each read of the status.
uint16_t poll_status_streaming(uintptr_t address, uint32_t reads);
uint16_t read_until_ready_streaming(uintptr_t address, uint32_t reads);

}  // namespace target
