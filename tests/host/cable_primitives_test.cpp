// The cable operations on the wire, byte for byte.
#include "cable_primitives.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "run_end.h"
#include "scripted_cable.h"

using slotio::RunEnd;
using Log = std::vector<std::string>;

TEST(CableOperations, ReadOf4096BytesIsOneReadMessageOf1024Words) {
  ScriptedCable cable;
  cable.command_replies[0xFFFF0012] = std::vector<std::uint32_t>(1024, 0x11223344);
  std::vector<std::uint8_t> buffer(4096);
  cable_send_command(cable, 0xFFFF0012, 0x100, 4096, 0, nullptr, 0);
  slotio::cable_read_words(cable, buffer.data(), slotio::word_count(4096));
  // The first message is 00 04, then four 32-bit numbers, low byte first: command, address, length
  // and a last argument. The second is 01 and a 16-bit word count, also low byte first: 4096 / 4 =
  // 1024 = 0x0400, sent as 00 04.
  EXPECT_EQ(cable.log, (Log{"msg 00 04 12 00 FF FF 00 01 00 00 00 10 00 00 00 00 00 00", "msg 01 00 04", "in 4096"}));
  // The last byte is the high byte of 0x11223344, because words land in the buffer low byte first.
  EXPECT_EQ(buffer[4095], 0x11);
}

TEST(CableOperations, ReadOf5BytesAsksFor2WordsAndTakes8Bytes) {
  ScriptedCable cable;
  cable.command_replies[0xFFFF0006] = {0x04030201, 0x08070605};
  // A transfer moves whole words, so 5 bytes round up to 2 words and the buffer must hold 8 bytes.
  std::uint8_t buffer[8] = {};
  cable_send_command(cable, 0xFFFF0006, 0, 0, 0, nullptr, 0);
  slotio::cable_read_words(cable, buffer, slotio::word_count(5));
  EXPECT_EQ(cable.log, (Log{"msg 00 04 06 00 FF FF 00 00 00 00 00 00 00 00 00 00 00 00", "msg 01 02 00", "in 8"}));
  EXPECT_EQ(hex_bytes(buffer, 8), "01 02 03 04 05 06 07 08");
}

// The round-up has to wrap in 32 bits: 0xFFFFFFFF + 3 becomes 2, and 2 / 4 is 0. In 64 bits it
// would ask for 0x40000000 words.
TEST(CableOperations, MinusOneBytesMoveNoWord) { EXPECT_EQ(slotio::word_count(0xFFFFFFFF), 0u); }

TEST(CableOperations, RegisterWriteSendsIndexPlus0x80AndTakesTheAcknowledgement) {
  ScriptedCable cable;
  slotio::cable_write_reg(cable, 6, 0x12);
  EXPECT_EQ(cable.log, (Log{"msg 03 86 12 00 00 00", "in 4"}));
  EXPECT_EQ(cable.registers[6], 0x12u);
  // An acknowledgement left in the pipe would be taken by the next read as its own data.
  EXPECT_TRUE(cable.pipe_in.empty());
}

TEST(CableOperations, RegisterReadReturnsTheLittleEndianValue) {
  ScriptedCable cable;
  cable.registers[5] = 0x02000000;
  EXPECT_EQ(slotio::cable_read_reg(cable, 5), 0x02000000u);
  EXPECT_EQ(cable.log, (Log{"msg 03 05", "in 4"}));
}

TEST(CableOperations, CommandWithReplyReadsTheReplyWords) {
  ScriptedCable cable;
  cable.command_replies[0xFFFF0021] = {2};
  std::uint8_t reply[4] = {};
  // A reply count of 1 adds the read message for one word; the tests that pass nullptr and 0
  // collect the reply themselves.
  slotio::cable_send_command(cable, 0xFFFF0021, 0x08000000, 0x40000, 0xA5, reply, 1);
  EXPECT_EQ(cable.log, (Log{"msg 00 04 21 00 FF FF 00 00 00 08 00 00 04 00 A5 00 00 00", "msg 01 01 00", "in 4"}));
  EXPECT_EQ(hex_bytes(reply, 4), "02 00 00 00");
}

TEST(CableOperations, SingleWordsUseOneWordMessages) {
  ScriptedCable cable;
  cable.command_replies[0xFFFF0001] = {0xCAFEF00D};
  cable_send_command(cable, 0xFFFF0001, 0, 0, 0, nullptr, 0);
  EXPECT_EQ(slotio::cable_read_word(cable), 0xCAFEF00Du);
  slotio::cable_write_word(cable, 0x01020304);
  // Starting at the first read message leaves the command that queued the word out of the
  // comparison.
  EXPECT_EQ(cable.log_between("msg 01 01 00", ""), (Log{"msg 01 01 00", "in 4", "msg 02 01 00", "out 4"}));
  EXPECT_EQ(hex_bytes(cable.out_data.data(), 4), "04 03 02 01");
}

TEST(CableOperations, LongReadMessageIs64BytesWithBytes3And4Set) {
  ScriptedCable cable;
  cable.command_replies[0xFFFF0012] = std::vector<std::uint32_t>(0x4000, 0);
  std::vector<std::uint8_t> buffer(0x10000);
  cable_send_command(cable, 0xFFFF0012, 0x08000000, 0x10000, 0, nullptr, 0);
  slotio::cable_read_words_long(cable, buffer.data(), 0x4000);
  // Five bytes come before the padding, 01, the count 0x4000 as 00 40, then 07 00, so 59 zeros
  // bring the message to 64.
  const std::string zeros_59 = [] {
    std::string z;
    for (int i = 0; i < 59; ++i) z += " 00";
    return z;
  }();
  EXPECT_EQ(cable.log_between("msg 01 00 40 07 00" + zeros_59, ""), (Log{"msg 01 00 40 07 00" + zeros_59, "in 65536"}));
}

// A 16-bit count cannot carry more than 65,535 words: longer runs go as
// several messages, the words in order.
TEST(CableOperations, RunsLongerThan65535WordsGoAsSeveralMessages) {
  ScriptedCable cable;
  std::vector<std::uint8_t> data(4 * 70000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  slotio::cable_write_words(cable, data.data(), 70000);
  // 70000 words split into 65535 and 4465. 65535 * 4 is 262140 bytes; 4465 is 0x1171, sent as 71
  // 11, and makes 17860 bytes.
  EXPECT_EQ(cable.log, (Log{"msg 02 FF FF", "out 262140", "msg 02 71 11", "out 17860"}));
  EXPECT_EQ(cable.out_data, data);

  ScriptedCable reader;
  std::vector<std::uint32_t> words(70000);
  for (std::uint32_t i = 0; i < words.size(); ++i) words[i] = i;
  reader.command_replies[0xFFFF0006] = words;
  cable_send_command(reader, 0xFFFF0006, 0, 0, 0, nullptr, 0);
  std::vector<std::uint8_t> got(4 * 70000);
  slotio::cable_read_words(reader, got.data(), 70000);
  EXPECT_EQ(reader.log_between("msg 01 FF FF", ""), (Log{"msg 01 FF FF", "in 262140", "msg 01 71 11", "in 17860"}));
  // Each word holds its own index, so the last must be 69999 = 0x0001116F; a second part stored at
  // the wrong place would show here.
  EXPECT_EQ(hex_bytes(got.data() + 4 * 69999, 4), "6F 11 01 00");
}

TEST(CableOperations, ShortOrFailedTransfersEndTheRunWithAMessage) {
  struct Case {
    int fail_write, fail_read;
    const char* message;
  };
  // A 1 fails the first transfer in that direction. In the second case the write has to succeed,
  // or the read message would never be reached.
  for (const Case& c : {Case{1, 0, "Error: cable write failed.\n"}, Case{0, 1, "Error: cable read failed.\n"}}) {
    ScriptedCable cable;
    cable.fail_write_number = c.fail_write;
    cable.fail_read_number = c.fail_read;
    try {
      slotio::cable_read_reg(cable, 1);
      ADD_FAILURE() << "the failed transfer went unnoticed";
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.message, c.message);
    }
  }
  // A read that comes back short: the cable has fewer bytes than asked for.
  ScriptedCable cable;
  // One word is queued and two are asked for, so 4 of the 8 bytes arrive.
  cable.command_replies[0xFFFF0006] = {1};
  std::uint8_t buffer[8];
  cable_send_command(cable, 0xFFFF0006, 0, 0, 0, nullptr, 0);
  EXPECT_THROW(slotio::cable_read_words(cable, buffer, 2), RunEnd);
}
