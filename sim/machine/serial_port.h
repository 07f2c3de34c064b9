// The target's serial port in normal mode. With the external clock and 32-bit
// transfers, the cable clocks each armed word; nothing else completes it.
// With the internal clock nothing answers: all ones shift in.
//
// Not modelled: 8-bit normal transfers and the multiplayer and UART modes (a
// transfer started in them never completes; the multiplayer data registers
// read 0), the JOY Bus and general-purpose modes, and the completion
// interrupt (logged once).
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
  uint32_t clock_transfer(uint32_t in);

  // The CPU has polled the busy bit of a transfer that nothing will complete
  // until someone clocks it: the machine stops running the CPU.
  bool waiting() const { return busy() && busy_polls_ >= 2; }
  bool busy() const { return (siocnt_ & 0x80) != 0; }

  uint64_t transfers() const { return transfers_; }

 private:
  void start();
  void complete(uint32_t in);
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
  unsigned busy_polls_ = 0;
  uint64_t transfers_ = 0;
  bool logged_mode_ = false;
};

}  // namespace tethrasim
