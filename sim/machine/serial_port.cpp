#include "machine/serial_port.h"

namespace tethrasim {

namespace {
constexpr uint16_t SIOCNT_INTERNAL_CLOCK = 1 << 0;
constexpr uint16_t SIOCNT_FAST_INTERNAL = 1 << 1;
constexpr uint16_t SIOCNT_SI = 1 << 2;
constexpr uint16_t SIOCNT_START = 1 << 7;
constexpr uint16_t SIOCNT_LENGTH32 = 1 << 12;
constexpr uint16_t SIOCNT_MODE_HIGH = 1 << 13;
constexpr uint16_t SIOCNT_IRQ = 1 << 14;
constexpr uint16_t RCNT_NOT_SIO = 1 << 15;
}  // namespace

void SerialPort::reset() {
  clock_.set_link_word_done(UINT64_MAX);
  data_ = 0;
  siocnt_ = 0;
  rcnt_ = 0;
  siodata8_ = 0;
  armed_ = false;
  in_flight_ = false;
  busy_polls_ = 0;
}

void SerialPort::log_once(bool& flag, const char* message) {
  if (flag) return;
  flag = true;
  if (log_) log_(message);
}

uint16_t SerialPort::read16(uint32_t io_offset) {
  catch_up();
  if (io_offset == IO_SIOCNT && in_flight_ && clock_.skips_busy_waits()) {
    // A poll loop spins until the last bit is in: the clock goes there at once.
    clock_.advance(done_at_ - clock_.now());
    catch_up();
  }
  if (io_offset == IO_SIOCNT && busy() && !in_flight_) busy_polls_++;
  return peek16(io_offset);
}

void SerialPort::catch_up() {
  if (in_flight_ && clock_.now() >= done_at_) complete();
}

uint32_t SerialPort::shifted_so_far() const {
  if (!in_flight_) return data_;
  const uint64_t now = clock_.now();
  if (now >= done_at_) return in_;
  const auto bits = static_cast<unsigned>((now - began_at_) * 32 / (done_at_ - began_at_));
  return bits == 0 ? out_ : (out_ << bits) | (in_ >> (32 - bits));
}

uint16_t SerialPort::peek16(uint32_t io_offset) const {
  switch (io_offset) {
    case IO_SIODATA32_LO:
      return static_cast<uint16_t>(shifted_so_far());
    case IO_SIODATA32_HI:
      return static_cast<uint16_t>(shifted_so_far() >> 16);
    case IO_SIOCNT:
      // The busy bit clears when the last bit is in, whether or not anyone has looked.
      return in_flight_ && clock_.now() >= done_at_ ? static_cast<uint16_t>(siocnt_ & ~0x80u) : siocnt_;
    case IO_RCNT:
      return rcnt_;
    case IO_SIODATA8:
      return siodata8_;
    default:
      return 0;  // the multiplayer data registers: not modelled, read 0
  }
}

void SerialPort::write16(uint32_t io_offset, uint16_t value) {
  catch_up();
  switch (io_offset) {
    case IO_SIODATA32_LO:
      data_ = (data_ & 0xFFFF0000u) | value;
      break;
    case IO_SIODATA32_HI:
      data_ = (data_ & 0x0000FFFFu) | (uint32_t{value} << 16);
      break;
    case IO_RCNT:
      rcnt_ = value;
      break;
    case IO_SIODATA8:
      siodata8_ = value;
      break;
    case IO_SIOCNT: {
      bool was_busy = busy();
      // SI is an input: the line idles high with nothing driving it.
      siocnt_ = static_cast<uint16_t>((value & ~SIOCNT_SI) | SIOCNT_SI);
      if ((value & SIOCNT_START) && !was_busy) {
        start();
      } else if (!(value & SIOCNT_START) && was_busy) {
        // Clearing the start bit abandons the transfer: what has shifted stays.
        data_ = shifted_so_far();
        armed_ = false;
        in_flight_ = false;
        clock_.set_link_word_done(UINT64_MAX);
        busy_polls_ = 0;
      }
      break;
    }
    default:
      break;
  }
}

void SerialPort::start() {
  busy_polls_ = 0;
  bool normal_mode = !(rcnt_ & RCNT_NOT_SIO) && !(siocnt_ & SIOCNT_MODE_HIGH);
  if (!normal_mode || !(siocnt_ & SIOCNT_LENGTH32)) {
    // Only 32-bit normal transfers are modelled; others never complete.
    log_once(logged_mode_,
             "serial: transfer started in a mode other than 32-bit normal: not modelled, it never completes");
    return;
  }
  if (siocnt_ & SIOCNT_INTERNAL_CLOCK) {
    // The target drives the clock itself and nothing is connected that
    // answers: SI floats high, so all ones shift in.
    begin_flight(0xFFFFFFFFu, siocnt_ & SIOCNT_FAST_INTERNAL ? 256 : 2048);
    return;
  }
  armed_ = true;
  uint32_t in = 0;
  if (source_ && source_->clock_now(data_, in)) begin_flight(in, SERIAL_LINK_CYCLES);
}

void SerialPort::begin_flight(uint32_t in, uint64_t cycles) {
  armed_ = false;
  busy_polls_ = 0;
  in_flight_ = true;
  out_ = data_;
  in_ = in;
  began_at_ = clock_.now();
  done_at_ = began_at_ + cycles;
  clock_.set_link_word_done(done_at_);
  transfers_++;
}

void SerialPort::complete() {
  data_ = in_;
  in_flight_ = false;
  clock_.set_link_word_done(UINT64_MAX);
  siocnt_ &= static_cast<uint16_t>(~SIOCNT_START);
  if ((siocnt_ & SIOCNT_IRQ) && interrupt_) interrupt_();
}

uint32_t SerialPort::clock_transfer(uint32_t in) {
  if (!armed_) return data_;
  const uint32_t out = data_;
  begin_flight(in, SERIAL_LINK_CYCLES);
  return out;
}

}  // namespace tethrasim
