#include "serial_link.h"

#include "io_registers.h"

namespace target {

namespace {

// No transfer running, the output high: the set-up value.
constexpr uint16_t SIO_32BIT_IDLE_HIGH = SIO_32BIT_MODE | SIO_EXTERNAL_CLOCK | SIO_OUTPUT_HIGH;
// The same with the output low.
constexpr uint16_t SIO_32BIT_IDLE_LOW = SIO_32BIT_MODE | SIO_EXTERNAL_CLOCK;
// Arms one 32-bit transfer.
constexpr uint16_t SIO_32BIT_START = SIO_32BIT_MODE | SIO_EXTERNAL_CLOCK | SIO_OUTPUT_HIGH | SIO_START;

// Arms one transfer and waits until the cable has clocked all 32 bits. Inlined
// so that each word costs only its own loads, stores and polls.
[[gnu::always_inline]] inline void transfer_word() {
  IO_SIO_CONTROL.write(SIO_32BIT_IDLE_LOW);
  IO_SIO_CONTROL.write(SIO_32BIT_START);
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

void serial_receive(uint32_t count, void* buffer) {
  volatile uint16_t* halves = static_cast<volatile uint16_t*>(buffer);
  for (; count != 0; --count, halves += 2) {
    transfer_word();
    halves[0] = IO_SIO_DATA_LOW.read();
    halves[1] = IO_SIO_DATA_HIGH.read();
  }
}

void serial_send(uint32_t count, const void* buffer) {
  const volatile uint16_t* halves = static_cast<const volatile uint16_t*>(buffer);
  for (; count != 0; --count, halves += 2) {
    IO_SIO_DATA_LOW.write(halves[0]);
    IO_SIO_DATA_HIGH.write(halves[1]);
    transfer_word();
  }
}

}  // namespace target
