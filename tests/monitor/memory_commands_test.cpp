// CMD_READ_MEM (0xFFFF0006), CMD_WRITE_MEM (0xFFFF0007) and CMD_SEARCH_MEM
// (0xFFFF0008) against the real monitor.
#include <zlib.h>

#include <numeric>

#include "monitor_sim_fixture.h"

namespace monitor_test {
namespace {

constexpr uint32_t READ_MEM = 0xFFFF0006;
constexpr uint32_t WRITE_MEM = 0xFFFF0007;
constexpr uint32_t SEARCH_MEM = 0xFFFF0008;
constexpr uint32_t CART_FLAGS = 0xFFFF0021;
constexpr uint32_t TRANSFER_CRC = 0xFFFF0023;

// Somewhere in the 256 KB RAM that no command stages data in.
constexpr uint32_t SCRATCH = 0x02010000;

std::vector<uint8_t> counting_bytes(size_t n, uint8_t first) {
  std::vector<uint8_t> b(n);
  std::iota(b.begin(), b.end(), first);
  return b;
}

// zlib's CRC-32 of the words' bytes, lowest byte of each word first.
uint32_t zlib_crc(const std::vector<uint32_t>& words) {
  uLong crc = crc32(0, nullptr, 0);
  for (const uint32_t w : words) {
    const uint8_t b[4] = {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w >> 16),
                          static_cast<uint8_t>(w >> 24)};
    crc = crc32(crc, b, 4);
  }
  return static_cast<uint32_t>(crc);
}

// CMD_TRANSFER_CRC answers zlib's CRC of the data words of the last command
// that moved data, in either direction, whatever came after it that moved none.
TEST_F(MonitorInSim, TransferCrcIsZlibsCrcOfTheLastCommandsData) {
  ASSERT_NO_FATAL_FAILURE(start());
  for (const uint32_t words : {0u, 1u, 2u, 1024u}) {
    SCOPED_TRACE(words);
    std::vector<uint32_t> data(words);
    for (uint32_t i = 0; i < words; ++i) data[i] = 0x9E3779B9u * (i + 1) ^ words;
    record(WRITE_MEM, SCRATCH, 4 * words);
    send(data);
    record(CART_FLAGS);
    reply_word();
    record(TRANSFER_CRC);
    EXPECT_EQ(reply_word(), zlib_crc(data)) << "written";

    record(READ_MEM, SCRATCH, 4 * words);
    const std::vector<uint32_t> back = reply(words);
    EXPECT_EQ(back, data);
    record(TRANSFER_CRC);
    EXPECT_EQ(reply_word(), zlib_crc(data)) << "read";
  }
  // Stated literally: the CRC-32 of the four bytes "1234" is 0x9BE3E0A3.
  record(WRITE_MEM, SCRATCH, 4);
  send({0x34333231});
  record(TRANSFER_CRC);
  EXPECT_EQ(reply_word(), 0x9BE3E0A3u);
  expect_quiet();
}

TEST_F(MonitorInSim, ReadMemSendsWholeWordsRoundedUp) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(fill(SCRATCH, counting_bytes(16, 0x11)));

  // Length 0 sends nothing: the next reply is CMD_CART_FLAGS' own.
  record(READ_MEM, SCRATCH, 0);
  record(CART_FLAGS);
  EXPECT_EQ(reply_word(), 0u);

  record(READ_MEM, SCRATCH, 1);
  EXPECT_EQ(reply(1), (std::vector<uint32_t>{0x14131211}));
  record(READ_MEM, SCRATCH, 4);
  EXPECT_EQ(reply(1), (std::vector<uint32_t>{0x14131211}));
  record(READ_MEM, SCRATCH, 5);
  EXPECT_EQ(reply(2), (std::vector<uint32_t>{0x14131211, 0x18171615}));
  // At an odd address the bytes come from there on, in order.
  record(READ_MEM, SCRATCH + 1, 5);
  EXPECT_EQ(reply(2), (std::vector<uint32_t>{0x15141312, 0x19181716}));
  // Two bytes past a word boundary (the loop of halves), with its CRC.
  record(READ_MEM, SCRATCH + 2, 8);
  EXPECT_EQ(reply(2), (std::vector<uint32_t>{0x16151413, 0x1A191817}));
  record(TRANSFER_CRC);
  EXPECT_EQ(reply_word(), zlib_crc({0x16151413, 0x1A191817}));
  expect_quiet();
}

TEST_F(MonitorInSim, WriteMemStoresWholeWords) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(fill(SCRATCH, std::vector<uint8_t>(16, 0xEE)));

  // Length 5 moves two words: 8 bytes stored, the ninth untouched.
  record(WRITE_MEM, SCRATCH, 5);
  send({0x44332211, 0x88776655});
  expect_quiet();
  EXPECT_EQ(memory(SCRATCH, 9), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0xEE}));

  // At an odd address: exactly the word's four bytes from there, none before or after.
  record(WRITE_MEM, SCRATCH + 9, 4);
  send({0xD4C3B2A1});
  expect_quiet();
  EXPECT_EQ(memory(SCRATCH + 8, 6), (std::vector<uint8_t>{0xEE, 0xA1, 0xB2, 0xC3, 0xD4, 0xEE}));

  // Two bytes past a word boundary (the loop of halves): the 8 bytes from there, with their CRC.
  ASSERT_NO_FATAL_FAILURE(fill(SCRATCH, std::vector<uint8_t>(12, 0xEE)));
  record(WRITE_MEM, SCRATCH + 2, 8);
  send({0x44332211, 0x88776655});
  record(TRANSFER_CRC);
  EXPECT_EQ(reply_word(), zlib_crc({0x44332211, 0x88776655}));
  EXPECT_EQ(memory(SCRATCH, 12),
            (std::vector<uint8_t>{0xEE, 0xEE, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0xEE, 0xEE}));

  // Nothing is sent back: the next reply is CMD_CART_FLAGS' own.
  record(CART_FLAGS);
  EXPECT_EQ(reply_word(), 0u);
}

TEST_F(MonitorInSim, SearchMemFindsTheFirstCandidateThatMatches) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::vector<uint8_t> pattern = {0xC0, 0xFF, 0xEE, 0x42};
  const uint32_t pattern_word = 0x42EEFFC0;
  struct Case {
    const char* what;
    std::vector<uint32_t> at;  // offsets in the range where the pattern stands
    uint32_t length, pattern_length, step;
    uint32_t expected_offset;  // or NONE
  };
  constexpr uint32_t NONE = 0xFFFFFFFF;
  const Case cases[] = {
      {"off the step grid: 0, 4, 8, 12 are tried, 2 is not", {2}, 16, 4, 4, NONE},
      {"on the grid", {8}, 16, 4, 4, 8},
      {"the first match, not a later one", {4, 12}, 16, 4, 4, 4},
      {"at L - P on the grid", {12}, 16, 4, 4, 12},
      {"at L - P + 1: past the last candidate", {13}, 16, 4, 1, NONE},
      {"every offset with step 1", {7}, 16, 4, 1, 7},
      {"step 0 is taken as step 1", {3}, 16, 4, 0, 3},
      {"a pattern longer than the range", {0}, 3, 4, 1, NONE},
      {"a prefix of the pattern", {9}, 16, 2, 3, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> range(32, 0x00);
    for (uint32_t at : c.at) std::copy(pattern.begin(), pattern.end(), range.begin() + at);
    ASSERT_NO_FATAL_FAILURE(fill(SCRATCH, range));
    record(SEARCH_MEM, SCRATCH, c.length, c.step << 16 | c.pattern_length);
    send({pattern_word});
    EXPECT_EQ(reply_word(), c.expected_offset == NONE ? 0 : SCRATCH + c.expected_offset);
  }

  // P = 0: no pattern words; the first candidate matches at once.
  record(SEARCH_MEM, SCRATCH + 5, 16, 1 << 16);
  EXPECT_EQ(reply_word(), SCRATCH + 5);

  // The pattern lands at 0x02000000: a range from there finds it at offset 0.
  record(SEARCH_MEM, 0x02000000, 64, 4 << 16 | 4);
  send({0x13572468});
  EXPECT_EQ(reply_word(), 0x02000000u);

  // A match at address 0 answers 0, as no match does.
  std::vector<uint8_t> at_zero = memory(0, 4);
  uint32_t zero_word = at_zero[0] | at_zero[1] << 8 | at_zero[2] << 16 | static_cast<uint32_t>(at_zero[3]) << 24;
  record(SEARCH_MEM, 0, 4, 1 << 16 | 4);
  send({zero_word});
  EXPECT_EQ(reply_word(), 0u);
  record(SEARCH_MEM, 0, 16, 1 << 16);
  EXPECT_EQ(reply_word(), 0u);
  expect_quiet();
}

}  // namespace
}  // namespace monitor_test
