// Timers 0-3 at 0x04000100 + 4n, on the virtual clock. The low halfword reads
// the counter and writes the reload value; the high halfword is control
// (bits 0-1 prescaler: 1, 64, 256 or 1,024 cycles a tick; bit 2 count-up:
// ticks on each overflow of the timer before; bit 6 overflow interrupt; bit 7
// enable, whose rising edge loads the reload value). On overflow the counter
// reloads. Counters are worked out from the clock when they are looked at,
// not stepped, so a fast timer costs nothing while nobody reads it.
//
// Not modelled: the cycle or two by which the hardware's counter starts after
// the enable write, the prescaler's phase (it starts with the timer, not from
// a free-running divider), and the sound FIFOs that timers 0 and 1 feed.
#pragma once

#include <cstdint>

namespace tethrasim {

inline constexpr uint32_t IO_TIMER_FIRST = 0x100;
inline constexpr uint32_t IO_TIMER_LAST = 0x10F;

class Timers {
 public:
  static bool owns(uint32_t io_offset) { return io_offset >= IO_TIMER_FIRST && io_offset <= IO_TIMER_LAST; }
  void reset(uint64_t now);

  // Reads and writes at `now`; call catch_up(now) first so that no overflow is lost.
  uint16_t read16(uint32_t io_offset) const;
  void write16(uint32_t io_offset, uint16_t value, uint64_t now);

  // Brings the counters to `now`; returns the interrupt requests (IE/IF bits
  // 3-6) of the overflows on the way, for the timers whose interrupt is on.
  uint16_t catch_up(uint64_t now);
  // The clock time of the next overflow that requests an interrupt; UINT64_MAX when none will.
  uint64_t next_event() const;

 private:
  struct Timer {
    uint16_t reload = 0;
    uint16_t control = 0;
    uint16_t counter = 0;  // at `since`
    uint64_t since = 0;    // a tick boundary (timers on the prescaler)
  };
  bool running(int n) const { return ch_[n].control & 0x80; }
  bool counts_up(int n) const { return n > 0 && (ch_[n].control & 0x04); }
  uint64_t prescale(int n) const;
  // Adds `ticks` to timer n; returns its overflows.
  uint64_t tick(int n, uint64_t ticks);
  // The clock time of timer n's m-th overflow from now on (m >= 1); UINT64_MAX when never.
  uint64_t overflow_time(int n, uint64_t m) const;

  Timer ch_[4];
};

}  // namespace tethrasim
