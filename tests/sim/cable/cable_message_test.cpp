/*
 * Feeds raw message bytes to decode_cable_message and checks either the fields it fills in or its
 * refusal. One test walks a table of read, write and register messages along with malformed ones;
 * the other decodes a single command message and checks its four words. Messages are decoded on
 * their own, with no cable or target behind them.
 */
#include "cable_message.h"

#include <gtest/gtest.h>

#include <vector>

using tethrasim::CableMessage;
using tethrasim::decode_cable_message;

namespace {

// When valid is false the fields after it are not compared, so refused cases just fill them with
// COMMAND and zeros.
struct Case {
  const char* name;
  std::vector<uint8_t> bytes;
  bool valid;
  CableMessage::Kind kind;
  uint32_t count;
  uint8_t index;
  uint32_t value;
};

// The long read is 64 bytes with the count in bytes 1 and 2, low byte first: 0x34, 0x12 gives
// 0x1234.
std::vector<uint8_t> long_read(uint8_t lo, uint8_t hi) {
  std::vector<uint8_t> m(64, 0);
  m[0] = 0x01;
  m[1] = lo;
  m[2] = hi;
  m[3] = 0x07;
  return m;
}

}  // namespace

TEST(CableMessage, DecodesEveryFormAndRefusesMalformedOnes) {
  using K = CableMessage::Kind;
  // In the register forms bit 7 of the second byte marks a write and the low seven bits are the
  // index: 0x86 writes register 6.
  const Case cases[] = {
      {"read 1024 words", {0x01, 0x00, 0x04}, true, K::READ, 1024, 0, 0},
      {"long read", long_read(0x34, 0x12), true, K::READ, 0x1234, 0, 0},
      {"write 7292 words", {0x02, 0x7C, 0x1C}, true, K::WRITE, 7292, 0, 0},
      {"register read 127", {0x03, 0x7F}, true, K::REGISTER_READ, 0, 127, 0},
      {"register write 6", {0x03, 0x86, 0x12, 0x00, 0x00, 0x00}, true, K::REGISTER_WRITE, 0, 6, 0x12},
      {"register write 127", {0x03, 0xFF, 0x78, 0x56, 0x34, 0x12}, true, K::REGISTER_WRITE, 0, 127, 0x12345678},
      {"empty", {}, false, K::COMMAND, 0, 0, 0},
      {"unknown type", {0x04, 0x00, 0x00}, false, K::COMMAND, 0, 0, 0},
      {"command with 3 words",
       {0x00, 0x03, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0},
       false,
       K::COMMAND,
       0,
       0,
       0},
      {"command too short", {0x00, 0x04, 1, 0, 0, 0}, false, K::COMMAND, 0, 0, 0},
      {"read of 4 bytes", {0x01, 0x01, 0x00, 0x00}, false, K::COMMAND, 0, 0, 0},
      {"write of 2 bytes", {0x02, 0x01}, false, K::COMMAND, 0, 0, 0},
      {"register read of index 128", {0x03, 0x80}, false, K::COMMAND, 0, 0, 0},
      {"register write without write flag", {0x03, 0x06, 1, 0, 0, 0}, false, K::COMMAND, 0, 0, 0},
      {"register message of 3 bytes", {0x03, 0x01, 0x00}, false, K::COMMAND, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CableMessage m;
    std::string error;
    ASSERT_EQ(decode_cable_message(c.bytes.data(), c.bytes.size(), m, error), c.valid);
    if (!c.valid) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(m.kind, c.kind);
    EXPECT_EQ(m.count, c.count);
    EXPECT_EQ(m.index, c.index);
    EXPECT_EQ(m.value, c.value);
  }
}

TEST(CableMessage, CommandCarriesItsFourWordsLittleEndian) {
  // Two header bytes, type and word count, precede the 16 bytes of words; 01 00 FF FF becomes
  // 0xFFFF0001.
  const uint8_t bytes[] = {0x00, 0x04, 0x01, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00,
                           0x08, 0x00, 0x40, 0x00, 0x00, 0xEF, 0xBE, 0xAD, 0xDE};
  CableMessage m;
  std::string error;
  ASSERT_TRUE(decode_cable_message(bytes, sizeof bytes, m, error)) << error;
  EXPECT_EQ(m.kind, CableMessage::Kind::COMMAND);
  EXPECT_EQ(m.words[0], 0xFFFF0001u);
  EXPECT_EQ(m.words[1], 0x08000000u);
  EXPECT_EQ(m.words[2], 0x4000u);
  EXPECT_EQ(m.words[3], 0xDEADBEEFu);
}
