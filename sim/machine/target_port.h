// What the cable sees of the target machine: its serial port, clocked from
// outside, and its life cycle. The machine implements it; the cable drives it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tethrasim {

// The cable's side of the serial clock. The machine calls it the moment the
// target arms a transfer, so a cable that has work clocks the word at once,
// from inside the device access, without stopping the CPU: this is what keeps
// the word rate far above the link's. `out` is the word the target shifts out;
// return true and set `in` to clock the transfer now, false to leave it armed
// (the cable then clocks it later through TargetPort::clock_transfer).
class SerialClockSource {
 public:
  virtual ~SerialClockSource() = default;
  virtual bool clock_now(uint32_t out, uint32_t& in) = 0;
};

class TargetPort {
 public:
  virtual ~TargetPort() = default;

  // True while the target has armed a 32-bit transfer on the external clock
  // and waits for the other side to clock it.
  virtual bool transfer_armed() const = 0;

  // Clocks the armed transfer: `in` shifts into the target's data register;
  // the result is the word the target shifted out. Only when transfer_armed().
  virtual uint32_t clock_transfer(uint32_t in) = 0;

  // The cable that clocks the serial port (nullptr: nothing connected).
  virtual void attach_clock(SerialClockSource* source) = 0;

  // The firmware's wait-for-boot state: the CPU does not run until boot().
  virtual void enter_boot_wait() = 0;
  virtual bool waiting_for_boot() const = 0;

  // Places the image at 0x02000000 and starts it there in ARM state.
  virtual void boot(const uint8_t* image, std::size_t size) = 0;

  // True while the target executes (not waiting for boot, halted, stopped or faulted).
  virtual bool alive() const = 0;

  // Increments every time the target starts anew: boot, a restart through the
  // firmware, a power cycle. The cable clears REG_RESIDENT when it changes.
  virtual uint64_t start_count() const = 0;
};

}  // namespace tethrasim
