#include "eeprom_block.h"

#include "io_registers.h"
#include "memory_map.h"

namespace target {

namespace {

// One immediate transfer of 16-bit units, both addresses counting up; the
// count goes in the low half.
constexpr uint32_t DMA_START_16BIT_UNITS =
    DMA_ENABLE | DMA_START_NOW | DMA_16BIT_UNITS | DMA_SOURCE_UP | DMA_DESTINATION_UP;
constexpr uint32_t DMA_WAIT_LIMIT = 0x10000;  // an immediate transfer is over before the first read

constexpr uint32_t READ_REPLY_UNITS = 68;
static_assert(sizeof(EepromReply::units) == 2 * READ_REPLY_UNITS);
constexpr uint32_t READ_REPLY_IGNORED = 4;
constexpr uint32_t WRITE_READY_READS = 0x40000;

inline volatile uint16_t& eeprom_unit() { return *reinterpret_cast<volatile uint16_t*>(EEPROM_ACCESS_ADDRESS); }

// False when the transfer had not ended after the wait's reads.
bool dma_units(const volatile void* source, volatile void* destination, uint32_t units) {
  IO_DMA3_SOURCE.write(reinterpret_cast<uintptr_t>(source));
  IO_DMA3_DESTINATION.write(reinterpret_cast<uintptr_t>(destination));
  IO_DMA3_COUNT_CONTROL.write(DMA_START_16BIT_UNITS | units);
  (void)IO_DMA3_COUNT_CONTROL.read();
  asm volatile("nop");
  for (uint32_t reads = DMA_WAIT_LIMIT; reads != 0; --reads)
    if (!(IO_DMA3_COUNT_CONTROL.read() & DMA_ENABLE)) return true;  // the transfer is over
  return false;
}

// Start bit, the read/write bit and the block address, most significant bit
// first. Returns the next unit.
uint32_t put_header(volatile uint16_t* units, uint16_t operation, EepromFraming framing, uint32_t block) {
  const uint32_t bits = static_cast<uint32_t>(framing);
  units[0] = 1;
  units[1] = operation;
  for (uint32_t i = 0; i < bits; ++i) units[2 + i] = (block >> (bits - 1 - i)) & 1;
  return 2 + bits;
}

// The block's 8 bytes as one little-endian 64-bit number, most significant
// bit first: bit 7 of byte 7 first, bit 0 of byte 0 last.
uint16_t data_bit(const uint8_t* bytes, uint32_t i) { return (bytes[7 - i / 8] >> (7 - i % 8)) & 1; }

// 32 reply units' bits, the first one the most significant, gathered in a
// register four units to a loop pass: some 6 cycles a bit, where a bit or-ed
// into its byte in memory took 25.
uint32_t gather_bits(const volatile uint16_t* units) {
  uint32_t bits = 0;
  for (const volatile uint16_t* const end = units + 32; units != end; units += 4) {
    bits = (bits << 1) | (units[0] & 1);
    bits = (bits << 1) | (units[1] & 1);
    bits = (bits << 1) | (units[2] & 1);
    bits = (bits << 1) | (units[3] & 1);
  }
  return bits;
}

}  // namespace

void eeprom_request_block(EepromFraming framing, uint32_t block, EepromReply& reply) {
  volatile uint16_t* const units = reply.units;
  const uint32_t end = put_header(units, 1, framing, block);
  units[end] = 0;
  dma_units(units, &eeprom_unit(), end + 1);
  dma_units(&eeprom_unit(), units, READ_REPLY_UNITS);
}

// The reply's first 32 bits are bytes 7 to 4, the last 32 bytes 3 to 0.
uint32_t eeprom_reply_low(const EepromReply& reply) { return gather_bits(reply.units + READ_REPLY_IGNORED + 32); }
uint32_t eeprom_reply_high(const EepromReply& reply) { return gather_bits(reply.units + READ_REPLY_IGNORED); }

void eeprom_read_block(EepromFraming framing, uint32_t block, uint8_t* destination) {
  EepromReply reply;
  eeprom_request_block(framing, block, reply);
  const uint32_t low = eeprom_reply_low(reply);
  const uint32_t high = eeprom_reply_high(reply);
  for (uint32_t b = 0; b < 4; ++b) {
    destination[b] = static_cast<uint8_t>(low >> (8 * b));
    destination[4 + b] = static_cast<uint8_t>(high >> (8 * b));
  }
}

bool eeprom_write_block(EepromFraming framing, uint32_t block, const uint8_t* source) {
  volatile uint16_t units[14 + 67];
  uint32_t end = put_header(units, 0, framing, block);
  for (uint32_t i = 0; i < 64; ++i) units[end++] = data_bit(source, i);
  units[end] = 1;
  if (!dma_units(units, &eeprom_unit(), end + 1)) return false;
  for (uint32_t reads = WRITE_READY_READS; reads != 0; --reads)
    if (eeprom_unit() & 1) return true;
  return false;
}

}  // namespace target
