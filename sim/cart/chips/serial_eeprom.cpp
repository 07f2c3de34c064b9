/*
 * Models a serial EEPROM that moves one bit per unit, in 8-byte blocks. write_unit() collects a
 * start bit, a read/write bit, the address, the data for a write and a closing unit; read_unit()
 * then hands out the reply or shows whether a write is done. count_ serves address, data and reply
 * in turn, so it is reset between them.
 */
#include "cart/chips/serial_eeprom.h"

namespace tethrasim {

namespace {
constexpr unsigned REPLY_IGNORED_UNITS = 4;
constexpr unsigned REPLY_UNITS = REPLY_IGNORED_UNITS + 64;
}  // namespace

SerialEeprom::SerialEeprom(uint32_t size, VirtualClock& clock, LogSink log)
    : bytes_(size, 0xFF),
      address_bits_(size > 512 ? 14 : 6),
      timer_(clock),
      log_(size > 512 ? "EEPROM 8 KB" : "EEPROM 512 bytes", std::move(log)) {}

// A request cut off by the power loss is forgotten.
void SerialEeprom::power_on() {
  state_ = State::IDLE;
  count_ = 0;
  timer_.stop();
}

uint64_t SerialEeprom::block_value(uint32_t block) const {
  uint64_t v = 0;
  // Byte 7 ends up on top and byte 0 lowest; store_block() uses the same order, so a block reads
  // back as written.
  for (int i = 7; i >= 0; --i) v = (v << 8) | bytes_[block * 8 + static_cast<uint32_t>(i)];
  return v;
}

void SerialEeprom::store_block(uint32_t block, uint64_t value) {
  for (uint32_t i = 0; i < 8; ++i) bytes_[block * 8 + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint16_t SerialEeprom::read_unit() {
  // After a write, 0 means still working and the 1 from the idle state means done.
  if (timer_.busy()) return 0;
  switch (state_) {
    case State::REPLY: {
      unsigned unit = count_++;
      if (count_ == REPLY_UNITS) state_ = State::IDLE;
      if (unit < REPLY_IGNORED_UNITS) return 0;
      // Highest bit first: unit 4 gives bit 63 and unit 67 gives bit 0.
      return static_cast<uint16_t>((data_ >> (63 - (unit - REPLY_IGNORED_UNITS))) & 1);
    }
    case State::IDLE:
      return 1;
    default:
      // Clocking data out in the middle of a request: the part drops the request.
      log_.note("read in the middle of a request: request dropped");
      state_ = State::IDLE;
      return 1;
  }
}

void SerialEeprom::write_unit(uint16_t value) {
  unsigned bit = value & 1;
  if (timer_.busy()) {
    log_.note("unit written while the part is busy writing: ignored");
    return;
  }
  if (state_ == State::REPLY) {
    log_.note("unit written before the reply was read out: reply dropped");
    // The unit is not lost: it goes on as an idle one, so a 1 starts a new request.
    state_ = State::IDLE;
  }
  switch (state_) {
    case State::IDLE:
      if (bit == 1) {
        state_ = State::COMMAND;
      } else {
        log_.note("0 unit while idle: ignored");
      }
      return;
    case State::COMMAND:
      reading_ = bit == 1;
      state_ = State::ADDRESS;
      count_ = 0;
      address_ = 0;
      return;
    case State::ADDRESS:
      address_ = (address_ << 1) | bit;
      if (++count_ == address_bits_) {
        count_ = 0;
        data_ = 0;
        state_ = reading_ ? State::STOP : State::DATA;
      }
      return;
    case State::DATA:
      data_ = (data_ << 1) | bit;
      if (++count_ == 64) state_ = State::STOP;
      return;
    case State::STOP:
      // The closing unit's value is not checked. Only here is the block fetched or stored, so a
      // request dropped earlier changes nothing.
      if (reading_) {
        data_ = block_value(block_of(address_));
        count_ = 0;
        state_ = State::REPLY;
      } else {
        store_block(block_of(address_), data_);
        timer_.start_cycles(EEPROM_WRITE_BUSY_CYCLES);
        state_ = State::IDLE;
      }
      return;
    case State::REPLY:
      return;
  }
}

}  // namespace tethrasim
