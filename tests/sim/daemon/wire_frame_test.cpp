#include "wire_frame.h"

#include <gtest/gtest.h>

#include <vector>

using tethrasim::parse_wire_frame;
using tethrasim::WireFrame;
using tethrasim::WireParse;

namespace {

WireParse parse(const std::vector<uint8_t>& b, WireFrame& f, std::size_t& used) {
  std::string error;
  return parse_wire_frame(b.data(), b.size(), f, used, error);
}

}  // namespace

TEST(WireFrame, ParsesTheThreeFrames) {
  WireFrame f;
  std::size_t used = 0;
  // A register read message, whole, with one byte of the next frame behind it.
  const std::vector<uint8_t> two_frames = {0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x01, 0x02};
  ASSERT_EQ(parse(two_frames, f, used), WireParse::FRAME);
  EXPECT_EQ(f.type, 0x01);
  EXPECT_EQ(f.pipe, 0);
  EXPECT_EQ(f.value, 2u);
  EXPECT_EQ(used, 8u);
  EXPECT_EQ(f.data[0], 0x03);
  EXPECT_EQ(f.data[1], 0x01);

  ASSERT_EQ(parse({0x02, 0x01, 0x00, 0x10, 0x00, 0x00}, f, used), WireParse::FRAME);
  EXPECT_EQ(f.value, 4096u);
  EXPECT_EQ(used, 6u);

  ASSERT_EQ(parse({0x03, 0x02, 0x08, 0x00, 0x22, 0x00}, f, used), WireParse::FRAME);
  EXPECT_EQ(f.value, 0x00220008u);

  // Pipe-2 data is fed on as it comes: the frame is its header.
  ASSERT_EQ(parse({0x01, 0x02, 0x00, 0x00, 0x01, 0x00, 0xAB}, f, used), WireParse::FRAME);
  EXPECT_EQ(f.value, 65536u);
  EXPECT_EQ(used, 6u);
}

TEST(WireFrame, WaitsForTheWholeFrame) {
  WireFrame f;
  std::size_t used = 0;
  EXPECT_EQ(parse({}, f, used), WireParse::NEED_MORE);
  EXPECT_EQ(parse({0x02, 0x01, 0x04}, f, used), WireParse::NEED_MORE);
  EXPECT_EQ(parse({0x01, 0x00, 0x06, 0x00, 0x00, 0x00, 0x03, 0x81, 0, 0}, f, used), WireParse::NEED_MORE);
  EXPECT_EQ(used, 0u);
}

TEST(WireFrame, RefusesMalformedFrames) {
  const std::vector<std::vector<uint8_t>> bad = {
      {0x00},                                // unknown type, seen at once
      {0x07, 0, 0, 0, 0, 0},                 // unknown type
      {0x01, 0x01, 4, 0, 0, 0},              // write to pipe 1
      {0x01, 0x00, 0, 0, 0, 0},              // empty message
      {0x01, 0x00, 65, 0, 0, 0},             // longer than any message
      {0x01, 0x02, 0x01, 0x00, 0x00, 0x04},  // 64 MB in one frame
      {0x02, 0x00, 4, 0, 0, 0},              // read from pipe 0
      {0x02, 0x01, 0xFF, 0xFF, 0xFF, 0xFF},  // 4 GB read
      {0x02, 0x01, 0x02, 0x00, 0x00, 0x00},  // half a word from pipe 1
      {0x02, 0x01, 0x07, 0x00, 0x00, 0x00},  // a word and 3 bytes
      {0x03, 0x03, 0x08, 0x00, 0x22, 0x00},  // control call on pipe 3
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(::testing::PrintToString(b));
    WireFrame f;
    std::size_t used = 0;
    std::string error;
    EXPECT_EQ(parse_wire_frame(b.data(), b.size(), f, used, error), WireParse::MALFORMED);
    EXPECT_FALSE(error.empty());
  }
}
