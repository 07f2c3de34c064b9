// What every part of the virtual hardware builds on: time on the cartridge,
// where the models report, and the hex form their messages use.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace tethrasim {

// Time on the cartridge, in target CPU cycles (16.78 MHz). It advances with the
// target's cartridge accesses (at the wait states that WAITCNT sets) and with
// serial transfers (at the link rate). Chips measure their busy periods on it.
class VirtualClock {
 public:
  uint64_t now() const { return cycles_; }
  void advance(uint64_t cycles) { cycles_ += cycles; }
  // Busy periods of chips are multiplied by this; tests set it small.
  double time_scale() const { return scale_; }
  void set_time_scale(double s) { scale_ = s; }
  uint64_t scaled(uint64_t cycles) const { return static_cast<uint64_t>(static_cast<double>(cycles) * scale_); }
  // Fault injection (tethra-sim inject chip-never-ready): while set, a chip
  // that starts a busy period never finishes it; clearing it lets them finish.
  bool chips_never_ready() const { return never_ready_; }
  void set_chips_never_ready(bool never) { never_ready_ = never; }
  // A target's read of a busy chip moves the clock to the end of the busy
  // period (BusyTimer::waited_for). The simulator sets it, so that a poll
  // loop does not cost the host millions of emulated bus reads; the chip
  // models' own tests leave it off to look at a busy period read by read.
  bool skips_busy_waits() const { return skip_busy_waits_; }
  void set_skips_busy_waits(bool skip) { skip_busy_waits_ = skip; }
  // When the serial word on the link is in (UINT64_MAX while none is): a
  // target that reads a busy chip with a word in flight looks at the link
  // then, so a skipped chip wait ends there. The serial port keeps it.
  uint64_t link_word_done() const { return link_word_done_; }
  void set_link_word_done(uint64_t at) { link_word_done_ = at; }

 private:
  uint64_t cycles_ = 0;
  double scale_ = 1.0;
  bool never_ready_ = false;
  bool skip_busy_waits_ = false;
  uint64_t link_word_done_ = UINT64_MAX;
};

// Where the virtual hardware's models report what they refuse or do not model.
using LogSink = std::function<void(const std::string&)>;

// "%08X"
inline std::string hex32(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

}  // namespace tethrasim
