// The serial EEPROM's bit framing, both sizes, the misread of a frame of the
// other width, and the busy period after a write.
#include "cart/chips/serial_eeprom.h"

#include <gtest/gtest.h>

#include "chip_test_support.h"

using namespace tethrasim;
using tethrasim::test::ChipBench;

namespace {

void send_bits(SerialEeprom& e, uint64_t bits, unsigned count) {
  for (unsigned i = count; i-- > 0;) e.write_unit(static_cast<uint16_t>((bits >> i) & 1));
}

void write_block(SerialEeprom& e, unsigned address_bits, uint32_t block, uint64_t data, unsigned stop = 1) {
  send_bits(e, 0b10, 2);
  send_bits(e, block, address_bits);
  send_bits(e, data, 64);
  e.write_unit(static_cast<uint16_t>(stop));
}

uint64_t read_block(SerialEeprom& e, unsigned address_bits, uint32_t block, unsigned stop = 0) {
  send_bits(e, 0b11, 2);
  send_bits(e, block, address_bits);
  e.write_unit(static_cast<uint16_t>(stop));
  for (int i = 0; i < 4; ++i) e.read_unit();
  uint64_t v = 0;
  for (int i = 0; i < 64; ++i) v = (v << 1) | (e.read_unit() & 1);
  return v;
}

}  // namespace

TEST(SerialEeprom, WritesAndReadsBlocksInItsOwnFraming) {
  struct Case {
    uint32_t size;
    unsigned bits;
    uint32_t block, stored_at;
  };
  const Case cases[] = {{512, 6, 0x3F, 0x3F}, {8192, 14, 0x3FF, 0x3FF}, {8192, 14, 0x3C40, 0x040}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.block);
    ChipBench bench;
    SerialEeprom e(k.size, bench.clock, bench.sink());
    EXPECT_EQ(e.address_bits(), k.bits);
    write_block(e, k.bits, k.block, 0x8000000000000001ull);
    bench.wait_out();
    const uint8_t* b = e.contents() + 8 * k.stored_at;
    // The first bit on the wire is bit 7 of byte 7.
    EXPECT_EQ(b[0], 0x01);
    EXPECT_EQ(b[7], 0x80);
    for (int i = 1; i < 7; ++i) EXPECT_EQ(b[i], 0x00);
    EXPECT_EQ(read_block(e, k.bits, k.block), 0x8000000000000001ull);
    EXPECT_EQ(read_block(e, k.bits, k.block, 1), 0x8000000000000001ull);  // either stop bit
  }
}

TEST(SerialEeprom, IsBusyAfterAWriteAndIgnoresUnitsMeanwhile) {
  ChipBench bench;
  bench.clock.set_time_scale(1.0);
  SerialEeprom e(512, bench.clock, bench.sink());
  EXPECT_EQ(e.read_unit(), 1);  // idle
  write_block(e, 6, 5, 0x1122334455667788ull, 0);
  EXPECT_EQ(e.read_unit(), 0);
  write_block(e, 6, 6, 0);  // while busy: lost
  bench.clock.advance(107000);
  EXPECT_EQ(e.read_unit(), 0);
  bench.clock.advance(1000);
  EXPECT_EQ(e.read_unit(), 1);
  EXPECT_EQ(read_block(e, 6, 5), 0x1122334455667788ull);
  EXPECT_EQ(read_block(e, 6, 6), 0xFFFFFFFFFFFFFFFFull);
}

TEST(SerialEeprom, AFrameOfTheOtherWidthIsMisread) {
  ChipBench bench;
  SerialEeprom small(512, bench.clock, bench.sink());
  // A 14-bit write frame for block 0x40: the 512-byte part takes its first six
  // address bits (0) as the block and the other eight as the first data bits.
  write_block(small, 14, 0x40, 0xA5A5A5A5A5A5A5A5ull);
  bench.wait_out();
  uint64_t expected = (uint64_t{0x40 & 0xFF} << 56) | (0xA5A5A5A5A5A5A5A5ull >> 8);
  EXPECT_EQ(read_block(small, 6, 0), expected);
  EXPECT_EQ(read_block(small, 6, 0x3F), 0xFFFFFFFFFFFFFFFFull);

  // A 6-bit read frame leaves the 8 KB part short of address bits; the reply
  // reads then find it idle, and the next frame of its own width works.
  SerialEeprom large(8192, bench.clock, bench.sink());
  write_block(large, 14, 0, 0x0123456789ABCDEFull);
  bench.wait_out();
  EXPECT_EQ(read_block(large, 6, 0), 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(read_block(large, 14, 0), 0x0123456789ABCDEFull);
}
