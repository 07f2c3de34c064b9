// The target's serial port in normal mode. With the external clock and 32-bit
// transfers, the cable clocks each armed word; nothing else completes it.
// With the internal clock nothing answers: all ones shift in.
//
// A clocked word is in flight for its 32 bit times while the CPU goes on:
// the busy bit clears when the last bit is in, and only then does the data
// register hold the received word (before, it holds what has shifted so far:
// the outgoing word moved up by the bits done, the incoming bits below). A
// poll of the busy bit while the word is in flight moves the clock to the
// word's end when the clock skips busy waits (the simulator's setting); the
// CPU's own cycles get there otherwise. While a word is in flight the clock
// knows when it ends (VirtualClock::link_word_done), so that a skipped wait
// for a busy chip stops there.
//
// Not modelled: 8-bit normal transfers and the multiplayer and UART modes (a
// transfer started in them never completes; the multiplayer data registers
// read 0), and the JOY Bus and general-purpose modes.
#pragma once

#include <cstdint>
#include <functional>

#include "machine/target_port.h"
#include "sim_base.h"

namespace tethrasim {

inline constexpr uint32_t IO_SIODATA32_LO = 0x120;
inline constexpr uint32_t IO_SIODATA32_HI = 0x122;
inline constexpr uint32_t IO_SIOCNT = 0x128;
inline constexpr uint32_t IO_SIODATA8 = 0x12A;
inline constexpr uint32_t IO_RCNT = 0x134;

// A 32-bit word at 2 Mbit/s: 16 us of the target's 16.78 MHz.
inline constexpr uint64_t SERIAL_LINK_CYCLES = 268;

class SerialPort {
 public:
  SerialPort(VirtualClock& clock, LogSink log) : clock_(clock), log_(std::move(log)) {}

  void reset();
  // What the firmware's register reset leaves: the port in general-purpose mode.
  void reset_to_general_purpose() {
    reset();
    rcnt_ = 0x8000;
  }
  void attach_clock(SerialClockSource* source) { source_ = source; }
  // Called when a transfer that asked for the interrupt completes.
  void on_interrupt(std::function<void()> request) { interrupt_ = std::move(request); }

  bool owns(uint32_t io_offset) const {
    return (io_offset >= IO_SIODATA32_LO && io_offset <= IO_SIODATA8) || io_offset == IO_RCNT;
  }
  uint16_t read16(uint32_t io_offset);        // as the CPU reads it
  uint16_t peek16(uint32_t io_offset) const;  // without noting a poll
  void write16(uint32_t io_offset, uint16_t value);

  // A 32-bit transfer on the external clock, armed and not yet clocked.
  bool armed() const { return armed_; }
  // Clocks the armed word: it goes on the wire now. Returns the word the target shifts out.
  uint32_t clock_transfer(uint32_t in);

  // Completes a word whose last bit is in by now (and requests its interrupt).
  void catch_up();
  // When the word in flight completes; UINT64_MAX when none is.
  uint64_t completes_at() const { return in_flight_ ? done_at_ : UINT64_MAX; }
  // Whether its completion requests the interrupt.
  bool completion_interrupts() const { return in_flight_ && (siocnt_ & 0x4000); }

  // The CPU has polled the busy bit of a transfer that nothing will complete
  // until someone clocks it: the machine stops running the CPU.
  bool waiting() const { return busy() && !in_flight_ && busy_polls_ >= 2; }
  bool busy() const { return (siocnt_ & 0x80) != 0; }

  // Words clocked (on the wire or done).
  uint64_t transfers() const { return transfers_; }

 private:
  void start();
  void begin_flight(uint32_t in, uint64_t cycles);
  void complete();
  uint32_t shifted_so_far() const;
  void log_once(bool& flag, const char* message);

  VirtualClock& clock_;
  LogSink log_;
  std::function<void()> interrupt_;
  SerialClockSource* source_ = nullptr;
  uint32_t data_ = 0;
  uint16_t siocnt_ = 0;
  uint16_t rcnt_ = 0;
  uint16_t siodata8_ = 0;
  bool armed_ = false;
  bool in_flight_ = false;
  uint32_t out_ = 0, in_ = 0;  // of the word in flight
  uint64_t began_at_ = 0, done_at_ = 0;
  unsigned busy_polls_ = 0;
  uint64_t transfers_ = 0;
  bool logged_mode_ = false;
};

}  // namespace tethrasim
