/*
 * Emulates four 16-bit timers lazily: counters stand still until catch_up turns the cycles since
 * each timer's `since` into ticks and feeds one timer's overflows to the next if that counts up.
 * read16 returns the stored counter, so catch_up must run first for a current value. next_event
 * predicts from the same state without changing it.
 */
#include "machine/timers.h"

namespace tethrasim {

namespace {
constexpr uint16_t TIMER_IRQ = 1 << 6;
constexpr uint16_t TIMER_ENABLE = 1 << 7;
constexpr uint64_t NEVER = UINT64_MAX;

uint64_t saturating_mul(uint64_t a, uint64_t b) { return (b != 0 && a > NEVER / b) ? NEVER : a * b; }
uint64_t saturating_add(uint64_t a, uint64_t b) { return a > NEVER - b ? NEVER : a + b; }
}  // namespace

void Timers::reset(uint64_t now) {
  for (auto& t : ch_) t = Timer{0, 0, 0, now};
}

uint64_t Timers::prescale(int n) const {
  static constexpr uint64_t CYCLES[4] = {1, 64, 256, 1024};
  return CYCLES[ch_[n].control & 3];
}

uint16_t Timers::read16(uint32_t io_offset) const {
  const Timer& t = ch_[(io_offset - IO_TIMER_FIRST) / 4];
  return (io_offset & 2) ? t.control : t.counter;
}

void Timers::write16(uint32_t io_offset, uint16_t value, uint64_t now) {
  Timer& t = ch_[(io_offset - IO_TIMER_FIRST) / 4];
  // A new reload leaves the running counter alone; it is used at the next overflow or start.
  if (!(io_offset & 2)) {
    t.reload = value;
    return;
  }
  const bool starts = (value & TIMER_ENABLE) && !(t.control & TIMER_ENABLE);
  const bool prescaler_changes = (value & 3) != (t.control & 3);
  t.control = value & 0x00C7;
  if (starts) t.counter = t.reload;
  // Without the new stamp, cycles from before the start would be counted, or old ones divided by
  // the new prescaler.
  if (starts || prescaler_changes) t.since = now;
}

// Returns the number of overflows. Counter 0xFFFE, reload 0xFFF0 and 20 ticks: 2 reach the first
// overflow, the other 18 make one period of 16 and leave 0xFFF2, so the result is 2.
uint64_t Timers::tick(int n, uint64_t ticks) {
  Timer& t = ch_[n];
  const uint64_t to_first = 0x10000u - t.counter;
  if (ticks < to_first) {
    t.counter = static_cast<uint16_t>(t.counter + ticks);
    return 0;
  }
  const uint64_t period = 0x10000u - t.reload;
  const uint64_t after_first = ticks - to_first;
  t.counter = static_cast<uint16_t>(t.reload + after_first % period);
  return 1 + after_first / period;
}

uint16_t Timers::catch_up(uint64_t now) {
  uint16_t requests = 0;
  uint64_t overflows_before = 0;  // of the timer before, for a count-up timer
  for (int n = 0; n < 4; ++n) {
    Timer& t = ch_[n];
    uint64_t overflows = 0;
    if (running(n)) {
      if (counts_up(n)) {
        overflows = tick(n, overflows_before);
      } else if (now > t.since) {
        const uint64_t ticks = (now - t.since) / prescale(n);
        overflows = tick(n, ticks);
        // Only whole ticks are consumed: of 100 cycles at prescale 64, 36 stay for the next call.
        t.since += ticks * prescale(n);
      }
    }
    if (overflows && (t.control & TIMER_IRQ)) requests |= static_cast<uint16_t>(1u << (3 + n));
    overflows_before = overflows;
  }
  return requests;
}

// Time of the m-th overflow from now. A count-up timer asks when the timer below overflows for the
// `ticks`-th time, so the recursion must end at one that counts cycles. Saturation keeps a far
// result from wrapping to an early time.
uint64_t Timers::overflow_time(int n, uint64_t m) const {
  if (!running(n) || m == 0) return NEVER;
  const Timer& t = ch_[n];
  const uint64_t ticks = saturating_add(0x10000u - t.counter, saturating_mul(m - 1, 0x10000u - t.reload));
  if (counts_up(n)) return overflow_time(n - 1, ticks);
  return saturating_add(t.since, saturating_mul(ticks, prescale(n)));
}

uint64_t Timers::next_event() const {
  uint64_t next = NEVER;
  for (int n = 0; n < 4; ++n) {
    if (!(ch_[n].control & TIMER_IRQ)) continue;
    const uint64_t t = overflow_time(n, 1);
    if (t < next) next = t;
  }
  return next;
}

}  // namespace tethrasim
