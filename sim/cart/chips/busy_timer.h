// A chip's busy period on the cartridge clock. Durations are given in
// microseconds as the data sheets give them, turned into CPU cycles at
// 16.78 MHz and scaled by the clock's time scale. While the clock's
// "chips never ready" fault is set, a busy period does not end.
#pragma once

#include <cstdint>

#include "sim_base.h"

namespace tethrasim {

inline constexpr uint64_t CPU_HZ = 16777216;

inline uint64_t microseconds_to_cycles(uint64_t us) { return us * CPU_HZ / 1000000; }

class BusyTimer {
 public:
  explicit BusyTimer(VirtualClock& clock) : clock_(clock) {}
  void start_us(uint64_t us) { start_cycles(microseconds_to_cycles(us)); }
  void start_cycles(uint64_t cycles) {
    start_ = clock_.now();
    until_ = start_ + clock_.scaled(cycles);
    active_ = true;
  }
  void stop() { active_ = false; }
  bool busy() {
    if (!active_) return false;
    if (clock_.chips_never_ready() || clock_.now() < until_) return true;
    active_ = false;
    return false;
  }
  // The target read the chip while it works: a target does that only to
  // wait for it, so (when the clock skips busy waits) the clock moves on to
  // the end of the period at once, as if the target had spun until then. The read itself still sees the chip
  // busy; a poll loop costs a few reads instead of one per bus access of the
  // whole period. With a serial word in flight the clock goes no further
  // than the word's end: a target that polls a chip while a word is on the
  // link takes the word in between polls, and the next poll goes on from
  // there. Not modelled thereby: what else the target could have done in
  // that time, and a read of a busy chip that is no wait. A chip that never
  // gets ready (the fault) is waited for read by read.
  void waited_for() {
    if (!active_ || !clock_.skips_busy_waits() || clock_.chips_never_ready()) return;
    const uint64_t until = until_ < clock_.link_word_done() ? until_ : clock_.link_word_done();
    if (clock_.now() < until) clock_.advance(until - clock_.now());
  }
  // Cycles since the period started (for time-outs measured inside it).
  uint64_t elapsed() const { return clock_.now() - start_; }
  uint64_t length() const { return until_ - start_; }
  VirtualClock& clock() const { return clock_; }

 private:
  VirtualClock& clock_;
  uint64_t start_ = 0;
  uint64_t until_ = 0;
  bool active_ = false;
};

}  // namespace tethrasim
