// The firmware's arithmetic, copies and decompressors, called by a program.
#include <array>

#include "machine_fixture.h"

namespace tethrasim::test {
namespace {

// TABLE holds a count word, then 16 bytes per call; RESULTS gets 12 bytes per call: r0, r1, r3.
// The copy tests put their source data at 0x02031000, so a table used with them has room for 255
// calls: (0x1000 - 4) / 16.
constexpr uint32_t TABLE = 0x02030000, RESULTS = 0x02038000;

// Poked into the target as raw bytes, so the order, the widths and the lack of padding are the
// layout the program reads. The function is the firmware call's number.
struct Call {
  uint32_t function, r0, r1, r2;
};

// Boots the table program with `calls` and runs it to its end.
struct FirmwareTable : BootedMachine {
  // Only boots and writes the table; the test calls run_until_idle itself, after putting any
  // source data in place.
  explicit FirmwareTable(const std::vector<Call>& calls) : BootedMachine("firmware_table") {
    const uint32_t count = static_cast<uint32_t>(calls.size());
    machine.poke(TABLE, &count, 4);
    machine.poke(TABLE + 4, calls.data(), calls.size() * sizeof(Call));
  }
  void put(uint32_t address, const std::vector<uint8_t>& bytes) { machine.poke(address, bytes.data(), bytes.size()); }
  std::vector<uint8_t> bytes(uint32_t address, std::size_t n) {
    std::vector<uint8_t> out(n);
    machine.peek(address, out.data(), n);
    return out;
  }
};

// Division truncates toward zero, the remainder takes the dividend's sign and r3 is the quotient's
// magnitude: -7 / 2 gives -3, -1 and 3. 0x80000000 / -1 overflows, so quotient and magnitude both
// wrap to 0x80000000. The square root rounds down: 0xFFFE0001 is 0xFFFF squared, and one less
// gives 0xFFFE.
TEST(FirmwareMaths, DivDivArmAndSqrtGiveExactResults) {
  struct Case {
    Call call;
    uint32_t r0, r1, r3;
  };
  const Case cases[] = {
      {{6, 7, 2, 0}, 3, 1, 3},
      {{6, static_cast<uint32_t>(-7), 2, 0}, static_cast<uint32_t>(-3), static_cast<uint32_t>(-1), 3},
      {{6, 7, static_cast<uint32_t>(-2), 0}, static_cast<uint32_t>(-3), 1, 3},
      {{6, static_cast<uint32_t>(-7), static_cast<uint32_t>(-2), 0}, 3, static_cast<uint32_t>(-1), 3},
      {{6, 0, 5, 0}, 0, 0, 0},
      {{6, 0x80000000, 0xFFFFFFFF, 0}, 0x80000000, 0, 0x80000000},
      {{6, 0x7FFFFFFF, 1, 0}, 0x7FFFFFFF, 0, 0x7FFFFFFF},
      {{6, 1000000, 7, 0}, 142857, 1, 142857},
      {{7, 2, 7, 0}, 3, 1, 3},  // DivArm: r1 / r0
      {{7, 10, static_cast<uint32_t>(-95), 0}, static_cast<uint32_t>(-9), static_cast<uint32_t>(-5), 9},
      {{8, 0, 0, 0}, 0, 0, 0},
      {{8, 1, 0, 0}, 1, 0, 0},
      {{8, 3, 0, 0}, 1, 0, 0},
      {{8, 4, 0, 0}, 2, 0, 0},
      {{8, 1000000, 0, 0}, 1000, 0, 0},
      {{8, 0xFFFE0000, 0, 0}, 0xFFFE, 0, 0},
      {{8, 0xFFFE0001, 0, 0}, 0xFFFF, 0, 0},
      {{8, 0xFFFFFFFF, 0, 0}, 0xFFFF, 0, 0},
  };
  std::vector<Call> calls;
  for (const Case& c : cases) calls.push_back(c.call);
  FirmwareTable t(calls);
  ASSERT_EQ(t.run_until_idle(), RunResult::STOPPED);
  ASSERT_EQ(t.machine.state(), TargetState::HALTED) << t.machine.stop_reason();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const uint32_t at = RESULTS + static_cast<uint32_t>(i) * 12;
    EXPECT_EQ(t.machine.peek32(at), c.r0) << "call " << c.call.function << " of " << c.call.r0 << ", " << c.call.r1;
    // Call 8 is the square root, whose only result is r0; the zeros for r1 and r3 in its rows are
    // not expectations.
    if (c.call.function != 8) {
      EXPECT_EQ(t.machine.peek32(at + 4), c.r1) << "call " << c.call.function << " of " << c.call.r0;
      EXPECT_EQ(t.machine.peek32(at + 8), c.r3) << "call " << c.call.function << " of " << c.call.r0;
    }
  }
}

TEST(FirmwareMaths, DivisionByZeroStopsTheTargetSayingSo) {
  FirmwareTable t({{6, 7, 0, 0}});
  ASSERT_EQ(t.run_until_idle(), RunResult::STOPPED);
  EXPECT_EQ(t.machine.state(), TargetState::FAULTED);
  // The text ends at "0x", so the test wants a PC in the message without fixing which one.
  EXPECT_NE(t.machine.stop_reason().find("Div (firmware call 6) of 0x00000007 by zero at PC 0x"), std::string::npos)
      << t.machine.stop_reason();
}

TEST(FirmwareCopies, CpuSetAndCpuFastSetCopyAndFillTheirUnits) {
  // The last field is the control word: the unit count in the low bits, bit 24 to repeat the first
  // unit, and for 0x0B bit 26 to use words instead of halfwords. 0x0C always moves words and
  // rounds the count up to a multiple of 8, so 9 becomes 16 words (64 bytes) and 1 becomes 8 (32
  // bytes).
  FirmwareTable t({
      {0x0B, 0x02031000, 0x02032000, 3},                            // 3 halfwords
      {0x0B, 0x02031000, 0x03001000, (1u << 26) | (1u << 24) | 5},  // fill 5 words
      {0x0C, 0x02031000, 0x06000100, 9},                            // 9 words: 16
      {0x0C, 0x02031004, 0x02033000, (1u << 24) | 1},               // fill: 8 words
  });
  // 64 bytes is exactly the 16 words that the rounded-up third call reads.
  std::vector<uint8_t> source(64);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(0x10 + i);
  t.put(0x02031000, source);
  // Each destination is filled a little past its expected end, by 2 bytes here and 4 in the
  // others, so that a copy running too far shows up as a lost 0xEE.
  t.put(0x02032000, std::vector<uint8_t>(8, 0xEE));
  t.put(0x03001000, std::vector<uint8_t>(24, 0xEE));
  t.put(0x06000100, std::vector<uint8_t>(68, 0xEE));
  t.put(0x02033000, std::vector<uint8_t>(36, 0xEE));
  ASSERT_EQ(t.run_until_idle(), RunResult::STOPPED);
  ASSERT_EQ(t.machine.state(), TargetState::HALTED) << t.machine.stop_reason();

  EXPECT_EQ(t.bytes(0x02032000, 8), (std::vector<uint8_t>{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0xEE, 0xEE}));
  // Built at their full sizes: growing them tripped GCC 12's -Wstringop-overflow
  // false positive in the Release build.
  std::vector<uint8_t> filled(24, 0xEE);
  // The repeated unit is the source's first word, bytes 0x10 to 0x13, hence i % 4 over 5 * 4 = 20
  // bytes.
  for (int i = 0; i < 20; ++i) filled[i] = static_cast<uint8_t>(0x10 + i % 4);
  EXPECT_EQ(t.bytes(0x03001000, 24), filled);
  std::vector<uint8_t> copied(68, 0xEE);
  std::copy(source.begin(), source.end(), copied.begin());
  EXPECT_EQ(t.bytes(0x06000100, 68), copied);
  std::vector<uint8_t> fast_filled(36, 0xEE);
  // Starts at 0x14 because this call's source address is 4 bytes into the data.
  for (int i = 0; i < 32; ++i) fast_filled[i] = static_cast<uint8_t>(0x14 + i % 4);
  EXPECT_EQ(t.bytes(0x02033000, 36), fast_filled);
}

TEST(FirmwareCopies, DecompressorsToWorkAndVideoRam) {
  // "ABCABCABCA": three literals, then 7 bytes from 3 back.
  const std::vector<uint8_t> lz77 = {0x10, 0x0A, 0x00, 0x00, 0x10, 'A', 'B', 'C', 0x40, 0x02};
  // "xxxxxabcyyyy": a run of 5, 3 literals, a run of 4.
  const std::vector<uint8_t> rl = {0x30, 0x0C, 0x00, 0x00, 0x82, 'x', 0x02, 'a', 'b', 'c', 0x81, 'y'};
  // Each stream is unpacked twice, by the work RAM call and by its video RAM twin. Video RAM does
  // not store single bytes as ordinary RAM does, so the twin has to write halfwords, yet the
  // output must be the same.
  FirmwareTable t({
      {0x11, 0x02031000, 0x02032000, 0},
      {0x12, 0x02031000, 0x06000000, 0},
      {0x14, 0x02031100, 0x02032100, 0},
      {0x15, 0x02031100, 0x06000100, 0},
  });
  t.put(0x02031000, lz77);
  t.put(0x02031100, rl);
  // The dots past the end, 4 after the 10-byte text and 2 after the 12-byte one, must survive:
  // they show that unpacking stops at the stated size.
  for (uint32_t at : {0x02032000u, 0x06000000u, 0x02032100u, 0x06000100u}) t.put(at, std::vector<uint8_t>(14, '.'));
  ASSERT_EQ(t.run_until_idle(), RunResult::STOPPED);
  ASSERT_EQ(t.machine.state(), TargetState::HALTED) << t.machine.stop_reason();
  auto text = [&](uint32_t at) {
    const auto b = t.bytes(at, 14);
    return std::string(b.begin(), b.end());
  };
  EXPECT_EQ(text(0x02032000), "ABCABCABCA....");
  EXPECT_EQ(text(0x06000000), "ABCABCABCA....");
  EXPECT_EQ(text(0x02032100), "xxxxxabcyyyy..");
  EXPECT_EQ(text(0x06000100), "xxxxxabcyyyy..");
}

}  // namespace
}  // namespace tethrasim::test
