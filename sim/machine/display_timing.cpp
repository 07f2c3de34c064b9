/*
 * Answers timing questions by dividing the cycles since epoch_ into frames and lines, so no
 * per-line state is kept. The register reads can be repeated freely, while catch_up moves looked_
 * forward and so reports a given event once. next_event looks strictly after `now` and catch_up
 * includes `now`, so a caller that advances to the returned time and then catches up gets that
 * event.
 */
#include "machine/display_timing.h"

namespace tethrasim {

namespace {
constexpr uint16_t DISPSTAT_IN_VBLANK = 1 << 0;
constexpr uint16_t DISPSTAT_IN_HBLANK = 1 << 1;
constexpr uint16_t DISPSTAT_VCOUNT_MATCH = 1 << 2;
constexpr uint16_t DISPSTAT_VBLANK_IRQ = 1 << 3;
constexpr uint16_t DISPSTAT_HBLANK_IRQ = 1 << 4;
constexpr uint16_t DISPSTAT_VCOUNT_IRQ = 1 << 5;
}  // namespace

void DisplayTiming::reset(uint64_t epoch) {
  epoch_ = epoch;
  looked_ = epoch;
  dispstat_ = 0;
}

uint16_t DisplayTiming::vcount(uint64_t now) const {
  const uint64_t t = now < epoch_ ? 0 : now - epoch_;
  return static_cast<uint16_t>((t % FRAME_CYCLES) / LINE_CYCLES);
}

uint16_t DisplayTiming::dispstat(uint64_t now) const {
  const uint64_t t = now < epoch_ ? 0 : now - epoch_;
  const uint32_t line = static_cast<uint32_t>((t % FRAME_CYCLES) / LINE_CYCLES);
  uint16_t value = dispstat_;
  // The flag drops on the last line: the frame's first line is about to be drawn.
  if (line >= DRAWN_LINES && line < SCREEN_LINES - 1) value |= DISPSTAT_IN_VBLANK;
  if (t % LINE_CYCLES >= LINE_DRAW_CYCLES) value |= DISPSTAT_IN_HBLANK;
  // The compare line is the high byte as written; values 228 to 255 never match, since line stops
  // at 227.
  if (line == (dispstat_ >> 8)) value |= DISPSTAT_VCOUNT_MATCH;
  return value;
}

uint64_t DisplayTiming::occurrences(uint64_t from, uint64_t to, uint64_t period, uint64_t phase) const {
  // Events at epoch + phase + k * period, k >= 0; counted in (from, to].
  auto up_to = [&](uint64_t t) -> uint64_t {  // events at or before t
    if (t < epoch_ + phase) return 0;
    return (t - epoch_ - phase) / period + 1;
  };
  // With epoch 0, period 1232 and phase 960, the span (960, 2192] gives 2 - 1 = 1: the event at
  // `from` belongs to the previous look.
  return to <= from ? 0 : up_to(to) - up_to(from);
}

uint64_t DisplayTiming::next_occurrence(uint64_t now, uint64_t period, uint64_t phase) const {
  const uint64_t first = epoch_ + phase;
  if (now < first) return first;
  return first + ((now - first) / period + 1) * period;
}

uint16_t DisplayTiming::catch_up(uint64_t now) {
  uint16_t requests = 0;
  if (now <= looked_) return 0;
  if ((dispstat_ & DISPSTAT_VBLANK_IRQ) && occurrences(looked_, now, FRAME_CYCLES, DRAWN_LINES * LINE_CYCLES) > 0)
    requests |= IRQ_VBLANK;
  if ((dispstat_ & DISPSTAT_HBLANK_IRQ) && occurrences(looked_, now, LINE_CYCLES, LINE_DRAW_CYCLES) > 0)
    requests |= IRQ_HBLANK;
  const uint32_t match_line = dispstat_ >> 8;
  if ((dispstat_ & DISPSTAT_VCOUNT_IRQ) && match_line < SCREEN_LINES &&
      occurrences(looked_, now, FRAME_CYCLES, match_line * LINE_CYCLES) > 0)
    requests |= IRQ_VCOUNT;
  // Moves on even for disabled interrupts, so enabling one later does not request events already
  // past.
  looked_ = now;
  return requests;
}

uint64_t DisplayTiming::next_event(uint64_t now) const {
  uint64_t next = UINT64_MAX;
  auto consider = [&](uint64_t t) { next = t < next ? t : next; };
  if (dispstat_ & DISPSTAT_VBLANK_IRQ) consider(next_occurrence(now, FRAME_CYCLES, DRAWN_LINES * LINE_CYCLES));
  if (dispstat_ & DISPSTAT_HBLANK_IRQ) consider(next_occurrence(now, LINE_CYCLES, LINE_DRAW_CYCLES));
  const uint32_t match_line = dispstat_ >> 8;
  if ((dispstat_ & DISPSTAT_VCOUNT_IRQ) && match_line < SCREEN_LINES)
    consider(next_occurrence(now, FRAME_CYCLES, match_line * LINE_CYCLES));
  return next;
}

}  // namespace tethrasim
