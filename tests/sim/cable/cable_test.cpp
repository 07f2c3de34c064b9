#include "cable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_target.h"

namespace {

std::vector<uint8_t> le(uint32_t w) {
  return {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w >> 16),
          static_cast<uint8_t>(w >> 24)};
}

std::vector<uint8_t> words_bytes(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words) {
    auto b = le(w);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

class CableTest : public ::testing::Test {
 protected:
  FakeTarget target;
  std::vector<std::string> log;
  tethrasim::Cable cable{target, [this](const std::string& l) { log.push_back(l); }};

  bool msg(const std::vector<uint8_t>& m) { return cable.write_message(m.data(), m.size()); }
  void data(const std::vector<uint8_t>& d) { EXPECT_EQ(cable.write_data(d.data(), d.size()), d.size()); }
  std::vector<uint8_t> take(std::size_t n) {
    std::vector<uint8_t> out(n);
    out.resize(cable.read_pipe1(out.data(), n));
    return out;
  }
  uint32_t take_word() {
    auto b = take(4);
    EXPECT_EQ(b.size(), 4u);
    if (b.size() != 4) return 0xBAD0BAD0;
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
  }
  uint32_t reg(uint8_t i) {
    EXPECT_TRUE(msg({0x03, i}));
    return take_word();
  }
  uint32_t set_reg(uint8_t i, uint32_t v) {
    auto m = le(v);
    m.insert(m.begin(), {0x03, static_cast<uint8_t>(i + 0x80)});
    EXPECT_TRUE(msg(m));
    return take_word();
  }
  // The host's resynchronisation: SYNC_WORD to REG_SYNC, one read-back, then
  // stale words dropped until the read-back's reply shows; then 0.
  int host_resync() {
    set_reg(2, 0x434E5953);
    int drops = 0;
    for (uint32_t v = reg(2); v != 0x434E5953; v = take_word()) {
      if (++drops > 64) break;
    }
    set_reg(2, 0);
    return drops;
  }
  void upload(const std::vector<uint8_t>& image, uint32_t words_per_write = 65535) {
    EXPECT_TRUE(msg({0x02, 0x01, 0x00}));
    data(le(static_cast<uint32_t>(image.size())));
    std::vector<uint8_t> padded = image;
    padded.resize((image.size() + 3) / 4 * 4, 0);
    std::size_t words = padded.size() / 4;
    for (std::size_t at = 0; at < words;) {
      uint32_t n = static_cast<uint32_t>(std::min<std::size_t>(words - at, words_per_write));
      EXPECT_TRUE(msg({0x02, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)}));
      data(std::vector<uint8_t>(padded.begin() + at * 4, padded.begin() + (at + n) * 4));
      at += n;
    }
  }
  void run_target() {
    target.boot_wait = false;
    target.running = true;
  }
};

TEST_F(CableTest, RegistersKeepValuesAndWritesAreAnsweredWithFourBytes) {
  EXPECT_EQ(set_reg(6, 0x12), 0u);
  EXPECT_EQ(set_reg(127, 0xCAFEF00D), 0u);
  EXPECT_EQ(cable.pipe1_size(), 0u);
  EXPECT_EQ(reg(6), 0x12u);
  EXPECT_EQ(reg(127), 0xCAFEF00Du);
  EXPECT_EQ(reg(3), 0u);
  // The status is the cable's own: a write is answered but changes nothing.
  EXPECT_EQ(set_reg(0, 3), 0u);
  EXPECT_NE(reg(0), 3u);
}

TEST_F(CableTest, RegisterRepliesQueueBehindBytesAlreadyInPipe1) {
  const uint8_t stray[] = {0xAA, 0xBB, 0xCC, 0xDD};
  cable.inject_pipe1(stray, 4);
  EXPECT_TRUE(msg({0x03, 0x84, 9, 0, 0, 0}));  // its acknowledgement goes behind the stray bytes
  EXPECT_TRUE(msg({0x03, 0x04}));
  EXPECT_EQ(take(12), (std::vector<uint8_t>{0xAA, 0xBB, 0xCC, 0xDD, 0, 0, 0, 0, 9, 0, 0, 0}));
}

TEST_F(CableTest, MalformedMessageIsRefusedAndChangesNothing) {
  EXPECT_FALSE(msg({0x00, 0x03, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}));
  EXPECT_FALSE(msg({0x03, 0x80}));
  EXPECT_FALSE(msg({0x09}));
  EXPECT_EQ(cable.pending_work_items(), 0u);
  EXPECT_EQ(cable.pipe1_size(), 0u);
  EXPECT_EQ(log.size(), 3u);
}

TEST_F(CableTest, CommandWordsReachTheTargetOneArmedTransferAtATime) {
  run_target();
  ASSERT_TRUE(msg(
      {0x00, 0x04, 0x01, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x08, 0x10, 0x00, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01}));
  EXPECT_TRUE(target.received.empty());  // nothing armed: nothing moves
  for (int i = 0; i < 5; ++i) target.arm(0x5555AAAA);
  EXPECT_EQ(target.received, (std::vector<uint32_t>{0xFFFF0001, 0x08000000, 0x10, 0x01020304}));
  EXPECT_TRUE(target.armed);          // the fifth transfer waits for more work
  EXPECT_EQ(cable.pipe1_size(), 0u);  // what the target shifted out meant nothing
}

// Injected link noise flips the mask's bits in the Nth word of its own
// direction only, once; at rate 1 every word of that direction.
TEST_F(CableTest, LinkNoiseDamagesTheWordsOfItsDirection) {
  run_target();
  cable.link_noise().damage_nth(tethrasim::LinkDirection::TO_TARGET, 3, 0x00010000);
  cable.link_noise().damage_nth(tethrasim::LinkDirection::TO_HOST, 2, 0x80000001);
  ASSERT_TRUE(msg(
      {0x00, 0x04, 0x01, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x08, 0x10, 0x00, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01}));
  ASSERT_TRUE(msg({0x01, 0x03, 0x00}));
  for (int i = 0; i < 4; ++i) target.arm(0x5555AAAA);
  EXPECT_EQ(target.received, (std::vector<uint32_t>{0xFFFF0001, 0x08000000, 0x00010010, 0x01020304}));
  for (const uint32_t w : {0x11111111u, 0x22222222u, 0x33333333u}) target.arm(w);
  EXPECT_EQ(take(12), words_bytes({0x11111111, 0xA2222223, 0x33333333}));

  cable.link_noise().damage_at_rate(tethrasim::LinkDirection::TO_HOST, 1.0, 0x00000100);
  ASSERT_TRUE(msg({0x01, 0x02, 0x00}));
  for (const uint32_t w : {0x44444444u, 0x55555555u}) target.arm(w);
  EXPECT_EQ(take(8), words_bytes({0x44444544, 0x55555455}));
  cable.link_noise().clear();
  ASSERT_TRUE(msg({0x01, 0x01, 0x00}));
  target.arm(0x66666666);
  EXPECT_EQ(take_word(), 0x66666666u);
  EXPECT_EQ(cable.link_noise().damaged(), 4u);
}

TEST_F(CableTest, ReadWithNoArmedTransferWaitsAndThenCapturesWhatTheTargetSends) {
  run_target();
  ASSERT_TRUE(msg({0x01, 0x02, 0x00}));
  EXPECT_EQ(cable.pipe1_size(), 0u);  // no word is invented
  target.arm(0x11223344);
  EXPECT_EQ(take_word(), 0x11223344u);
  EXPECT_EQ(cable.pipe1_size(), 0u);
  // The long form reads the same way; here the transfer was armed first, so
  // the cable clocks it as soon as the message arrives.
  target.arm(0x55667788);
  std::vector<uint8_t> long_read(64, 0);
  long_read[0] = 0x01;
  long_read[1] = 0x01;
  long_read[3] = 0x07;
  ASSERT_TRUE(msg(long_read));  // finishes the first read's second word
  target.arm(0x99AABBCC);
  EXPECT_EQ(take_word(), 0x55667788u);
  EXPECT_EQ(take_word(), 0x99AABBCCu);
  // While capturing, the cable shifts in all ones.
  EXPECT_EQ(target.received, (std::vector<uint32_t>{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}));
}

TEST_F(CableTest, WorkIsDoneInMessageOrder) {
  run_target();
  ASSERT_TRUE(msg({0x02, 0x02, 0x00}));  // a write whose data comes later
  ASSERT_TRUE(msg({0x01, 0x01, 0x00}));  // then a read
  target.arm(0xAAAAAAAA);
  EXPECT_TRUE(target.armed) << "the read must not overtake the write";
  EXPECT_EQ(cable.pipe1_size(), 0u);
  data({0x01, 0x00, 0x00});  // a partial word does not move
  EXPECT_TRUE(target.armed);
  data({0x00, 0x02, 0x00, 0x00, 0x00});
  EXPECT_EQ(target.received, (std::vector<uint32_t>{1}));
  target.arm(0xBBBBBBBB);
  EXPECT_EQ(target.received, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(cable.pipe1_size(), 0u);
  target.arm(0xCCCCCCCC);
  EXPECT_EQ(take_word(), 0xCCCCCCCCu);
}

TEST_F(CableTest, Pipe2BytesNoWriteAnnouncedAreDropped) {
  run_target();
  data({1, 2, 3, 4, 5, 6, 7, 8});
  target.arm(0);
  EXPECT_TRUE(target.armed);
  EXPECT_TRUE(target.received.empty());
  EXPECT_FALSE(log.empty());
}

TEST_F(CableTest, StatusReadsThreeOnlyAfterAResynchronisation) {
  // Power-up: the target waits for a boot, but no resynchronisation happened.
  EXPECT_EQ(reg(0), 4u);
  host_resync();
  EXPECT_EQ(target.boot_wait_calls, 1);
  EXPECT_EQ(reg(0), 3u);
  upload({0x00, 0x00, 0xA0, 0xE1});
  EXPECT_EQ(reg(0), 5u);  // runs, nothing armed
  target.arm(0x5555AAAA);
  EXPECT_EQ(reg(0), 1u);  // runs, a transfer armed
  target.running = false;
  target.armed = false;
  EXPECT_EQ(reg(0), 4u);  // halted
}

TEST_F(CableTest, ResynchronisationDropsTargetWorkButLeavesPipe1ToTheHost) {
  run_target();
  ASSERT_TRUE(msg({0x00, 0x04, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}));
  ASSERT_TRUE(msg({0x01, 0x01, 0x00}));
  set_reg(2, 0x434E5953);
  set_reg(2, 0);
  EXPECT_EQ(cable.pending_work_items(), 0u);
  const uint8_t stale[] = {1, 2, 3, 4};
  cable.inject_pipe1(stale, 4);
  set_reg(2, 0x434E5953);
  set_reg(2, 0);
  EXPECT_EQ(cable.pipe1_size(), 4u) << "the cable itself never throws pipe-1 bytes away";
}

TEST_F(CableTest, HostReadBackRemovesAnyNumberOfStaleWords) {
  for (int stale_words : {0, 1, 2, 3, 7}) {
    SCOPED_TRACE(stale_words);
    for (int i = 0; i < stale_words; ++i) {
      auto w = le(0x454E4F44 + i);
      cable.inject_pipe1(w.data(), 4);
    }
    host_resync();
    EXPECT_EQ(cable.pipe1_size(), 0u);
    EXPECT_EQ(reg(0), 3u);  // the next reply is the status itself
    set_reg(5, 0x77);
    EXPECT_EQ(reg(5), 0x77u);
  }
}

TEST_F(CableTest, SyncRegisterRestartsOnlyOnZeroAfterSyncWord) {
  set_reg(2, 0);
  set_reg(2, 0x12345678);
  set_reg(2, 0);
  EXPECT_EQ(target.boot_wait_calls, 0);
  EXPECT_EQ(reg(0), 4u);
}

TEST_F(CableTest, BootPlacesTheImageFromSeveralWritesAndClearsResident) {
  set_reg(1, 0x454E4F44);
  host_resync();
  // 65,536 words, one more than a MSG_WRITE can announce; 2 bytes of the last word are padding.
  std::vector<uint8_t> image(65536 * 4 - 2);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + i / 251);
  upload(image);
  ASSERT_EQ(target.boot_calls, 1);
  EXPECT_EQ(target.booted_image, image);
  EXPECT_EQ(reg(1), 0u);
  EXPECT_EQ(reg(0), 5u);
  // After the boot, MSG_WRITE data goes to the running target again.
  ASSERT_TRUE(msg({0x02, 0x01, 0x00}));
  data(le(0xFFFF0021));
  target.arm(0);
  EXPECT_EQ(target.received, (std::vector<uint32_t>{0xFFFF0021}));
}

TEST_F(CableTest, BootTakesSizeAndImageInOneWriteAsWell) {
  host_resync();
  ASSERT_TRUE(msg({0x02, 0x03, 0x00}));
  data(words_bytes({5, 0x44332211, 0x00000055}));
  ASSERT_EQ(target.boot_calls, 1);
  EXPECT_EQ(target.booted_image, (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55}));
}

TEST_F(CableTest, ImageLargerThanTheRamIsRefusedAndTheTargetKeepsWaiting) {
  host_resync();
  upload(std::vector<uint8_t>(262148, 0));
  EXPECT_EQ(target.boot_calls, 0);
  EXPECT_EQ(reg(0), 3u);
  upload({1, 2, 3, 4});  // a proper image still boots
  EXPECT_EQ(target.boot_calls, 1);
}

TEST_F(CableTest, ResidentIsClearedByEveryRestartOfTheTarget) {
  run_target();
  set_reg(1, 0x454E4F44);
  EXPECT_EQ(reg(1), 0x454E4F44u);
  target.restart();  // a restart through the firmware, or a power cycle
  EXPECT_EQ(reg(1), 0u);
  set_reg(1, 0x454E4F44);
  EXPECT_EQ(reg(1), 0x454E4F44u) << "a write after the restart stays";
}

TEST_F(CableTest, AResynchronisationClearsResident) {
  run_target();
  set_reg(1, 0x454E4F44);
  host_resync();
  EXPECT_EQ(reg(1), 0u) << "the target waits for a new boot: no monitor runs";
}

// A host that leaves mid-exchange: what it left unfinished is abandoned, so the
// next host's work reaches the target, and the cable no longer says resident.
TEST_F(CableTest, AHostThatLeavesMidExchangeLeavesNothingInTheWay) {
  const struct {
    const char* what;
    std::vector<uint8_t> message;
    std::vector<uint8_t> data;
  } cases[] = {
      {"a write whose data stops after one word", {0x02, 0x03, 0x00}, words_bytes({7})},
      {"a write with half a word", {0x02, 0x01, 0x00}, {1, 2}},
      {"a read nobody waits for", {0x01, 0x02, 0x00}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    run_target();
    set_reg(1, 0x454E4F44);
    ASSERT_TRUE(msg(c.message));
    data(c.data);
    target.received.clear();
    if (c.message[0] == 0x01) target.arm(0x11111111);  // one word of the read is captured
    EXPECT_TRUE(cable.abandon_host_work());
    EXPECT_EQ(cable.pipe1_size(), c.message[0] == 0x01 ? 4u : 0u) << "a captured word stays in pipe 1";
    take(cable.pipe1_size());
    EXPECT_EQ(reg(1), 0x454E4F44u) << "the registers are the host's: the cable leaves them as they were";

    ASSERT_TRUE(msg({0x00, 0x04, 0x21, 0x00, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Words that did arrive are still delivered; then the record, and nothing more.
    for (int i = 0; i < 8 && !target.armed; ++i) target.arm(0);
    ASSERT_TRUE(target.armed);
    ASSERT_GE(target.received.size(), 4u);
    const std::vector<uint32_t> delivered(target.received.end() - 4, target.received.end());
    EXPECT_EQ(delivered, (std::vector<uint32_t>{0xFFFF0021, 0, 0, 0}));
    data({9, 9, 9, 9});  // no claim is left for late data
    EXPECT_TRUE(target.armed);
    target.armed = false;
  }
  EXPECT_FALSE(cable.abandon_host_work()) << "a host that finished its exchanges left nothing to cut";
}

TEST_F(CableTest, FullBuffersHoldTheHostAndTheTargetBack) {
  run_target();
  // Pipe 1 full of words nobody read: the target's next word waits.
  const std::vector<uint8_t> stray(tethrasim::Cable::PIPE1_LIMIT, 0xEE);
  cable.inject_pipe1(stray.data(), stray.size());
  EXPECT_FALSE(cable.can_take_message());
  ASSERT_TRUE(msg({0x01, 0x01, 0x00}));
  target.arm(0x12345678);
  EXPECT_TRUE(target.armed);
  take(8);
  cable.service();
  EXPECT_FALSE(target.armed) << "clocked once the host read words";
  EXPECT_TRUE(cable.can_take_message());
  take(cable.pipe1_size());

  // Pipe-2 bytes beyond the bound wait until the target has taken some.
  const std::size_t limit = tethrasim::Cable::PIPE2_LIMIT;
  ASSERT_TRUE(msg({0x02, 0xFF, 0xFF}));
  const std::vector<uint8_t> words(limit + 8, 0x5A);
  EXPECT_EQ(cable.write_data(words.data(), words.size()), limit);
  target.arm(0);
  EXPECT_EQ(cable.write_data(words.data(), 8), 4u);
}

TEST_F(CableTest, APowerCycleDuringTheBootWaitEndsTheReadyStatus) {
  host_resync();
  EXPECT_EQ(reg(0), 3u);
  target.restart();
  EXPECT_EQ(reg(0), 4u);
}

}  // namespace
