#include "serial_link.h"

#include "io_registers.h"
#include "link_check.h"

namespace target {

namespace {

// No transfer running, the output high: the set-up value.
constexpr uint16_t SIO_32BIT_IDLE_HIGH = SIO_32BIT_MODE | SIO_EXTERNAL_CLOCK | SIO_OUTPUT_HIGH;
// The same with the output low.
constexpr uint16_t SIO_32BIT_IDLE_LOW = SIO_32BIT_MODE | SIO_EXTERNAL_CLOCK;
// Arms one 32-bit transfer.
constexpr uint16_t SIO_32BIT_START = SIO_32BIT_MODE | SIO_EXTERNAL_CLOCK | SIO_OUTPUT_HIGH | SIO_START;

// Arms one transfer; the cable clocks its 32 bits while the CPU goes on.
[[gnu::always_inline]] inline void start_transfer() {
  IO_SIO_CONTROL.write(SIO_32BIT_IDLE_LOW);
  IO_SIO_CONTROL.write(SIO_32BIT_START);
}

// Waits until the cable has clocked all 32 bits.
[[gnu::always_inline]] inline void finish_transfer() {
  while (IO_SIO_CONTROL.read() & SIO_BUSY) {
  }
}

}  // namespace

void serial_init() {
  IO_SIO_DATA_LOW.write(0xAAAA);
  IO_SIO_DATA_HIGH.write(0x5555);
  IO_SIO_MODE.write(SIO_MODE_BY_CONTROL);
  IO_SIO_CONTROL.write(SIO_32BIT_IDLE_HIGH);
}

// Each word's CRC step runs while a transfer is on the link: a received
// word's while the next one comes in (the last one's after the loop), a sent
// word's while it goes out. Inlined so that each word costs only its own
// loads, stores, CRC step and polls.
void serial_receive(uint32_t count, void* buffer) {
  if (count == 0) return;
  volatile uint16_t* halves = static_cast<volatile uint16_t*>(buffer);
  uint32_t crc = link_crc;
  uint32_t previous = 0;
  for (bool first = true; count != 0; --count, halves += 2, first = false) {
    start_transfer();
    if (!first) crc = crc_add_word(crc, previous);
    finish_transfer();
    const uint16_t low = IO_SIO_DATA_LOW.read();
    const uint16_t high = IO_SIO_DATA_HIGH.read();
    halves[0] = low;
    halves[1] = high;
    previous = low | static_cast<uint32_t>(high) << 16;
  }
  link_crc = crc_add_word(crc, previous);
}

void serial_send(uint32_t count, const void* buffer) {
  const volatile uint16_t* halves = static_cast<const volatile uint16_t*>(buffer);
  uint32_t crc = link_crc;
  for (; count != 0; --count, halves += 2) {
    const uint16_t low = halves[0];
    const uint16_t high = halves[1];
    IO_SIO_DATA_LOW.write(low);
    IO_SIO_DATA_HIGH.write(high);
    start_transfer();
    crc = crc_add_word(crc, low | static_cast<uint32_t>(high) << 16);
    finish_transfer();
  }
  link_crc = crc;
}

}  // namespace target
