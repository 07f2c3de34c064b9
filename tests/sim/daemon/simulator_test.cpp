// The library facade as tests and the daemon use it: the host's messages in,
// pipe-1 bytes out, with the echo fixture running on the target.
#include "simulator.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "cart/cart_config.h"

using tethrasim::Simulator;

namespace {

std::vector<uint8_t> le(uint32_t w) {
  return {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w >> 16),
          static_cast<uint8_t>(w >> 24)};
}

class SimulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tethrasim::SimulatorConfig config;
    std::string error;
    ASSERT_TRUE(tethrasim::parse_cart_config("none", "none", false, "", "", config.cart, error)) << error;
    sim = Simulator::create(config, error);
    ASSERT_TRUE(sim) << error;
    std::ifstream f(ECHO_BLOCK_FIXTURE, std::ios::binary);
    fixture.assign(std::istreambuf_iterator<char>(f), {});
    ASSERT_FALSE(fixture.empty());
  }

  void msg(const std::vector<uint8_t>& m) { ASSERT_TRUE(sim->write_message(m.data(), m.size())); }
  void data(const std::vector<uint8_t>& d) { sim->write_data(d.data(), d.size()); }
  uint32_t word() {
    uint8_t b[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_TRUE(sim->read(b, 4, 10'000'000));
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
  }
  uint32_t reg(uint8_t i) {
    msg({0x03, i});
    return word();
  }
  void set_reg(uint8_t i, uint32_t v) {
    auto m = le(v);
    m.insert(m.begin(), {0x03, static_cast<uint8_t>(0x80 + i)});
    msg(m);
    word();
  }
  void write_words(const std::vector<uint32_t>& words) {
    msg({0x02, static_cast<uint8_t>(words.size()), static_cast<uint8_t>(words.size() >> 8)});
    std::vector<uint8_t> bytes;
    for (uint32_t w : words) {
      auto b = le(w);
      bytes.insert(bytes.end(), b.begin(), b.end());
    }
    data(bytes);
  }
  // The host's bring-up: resynchronise, wait for 3, upload.
  void boot_fixture() {
    set_reg(2, 0x434E5953);
    while (reg(2) != 0x434E5953) word();
    set_reg(2, 0);
    ASSERT_EQ(reg(0), 3u);
    write_words({static_cast<uint32_t>(fixture.size())});
    std::vector<uint32_t> image((fixture.size() + 3) / 4);
    std::memcpy(image.data(), fixture.data(), fixture.size());
    write_words(image);
  }

  std::unique_ptr<Simulator> sim;
  std::vector<uint8_t> fixture;
};

TEST_F(SimulatorTest, BootsTheImageAndMovesWordsBothWays) {
  set_reg(1, 0x454E4F44);
  boot_fixture();
  EXPECT_EQ(reg(1), 0u) << "a boot is a new start";
  EXPECT_EQ(sim->machine().peek32(0x02000000),
            fixture[0] | fixture[1] << 8 | fixture[2] << 16 | static_cast<uint32_t>(fixture[3]) << 24);
  write_words({1, 3, 0x11111111, 0x22222222, 0xF0000000});
  msg({0x01, 0x01, 0x00});
  EXPECT_EQ(word(), 0x23333333u);
  write_words({2, 3});
  std::vector<uint8_t> long_read(64, 0);
  long_read[0] = 0x01;
  long_read[1] = 0x03;
  long_read[3] = 0x07;
  msg(long_read);
  EXPECT_EQ(word(), 0x11111111u);
  EXPECT_EQ(word(), 0x22222222u);
  EXPECT_EQ(word(), 0xF0000000u);
  // The echo loop now waits on a receive nobody clocks: running it changes nothing.
  EXPECT_FALSE(sim->target_can_run());
  EXPECT_EQ(reg(0), 1u);  // alive, a transfer armed
}

// The target runs on while a status read crosses the link: the answer shows
// the transfer that the freshly booted echo loop arms within that time.
TEST_F(SimulatorTest, AStatusReadShowsWhereTheTargetGotMeanwhile) {
  boot_fixture();
  EXPECT_EQ(sim->cable().read_register(0), 5u);  // alive, nothing armed yet: it has not run
  EXPECT_EQ(reg(0), 1u);
  EXPECT_FALSE(sim->target_can_run());
}

// The host's writes return only once the target has taken the words: a status
// read after them finds the words in and the target gone on to its reply.
TEST_F(SimulatorTest, AStatusReadComesAfterTheWordsWrittenBeforeIt) {
  boot_fixture();
  std::vector<uint32_t> block(16384, 0x01010101);
  write_words({1, 16384});
  write_words(block);
  EXPECT_EQ(reg(0), 1u);
  EXPECT_EQ(sim->cable().pending_work_items(), 0u);
  msg({0x01, 0x01, 0x00});
  EXPECT_EQ(word(), 0x01010101u * 16384u);
}

// The cable answers a status read by itself: a command record that the
// target has not taken (it runs on without arming a transfer) waits in the
// cable, and the target runs on only for the read's own time.
TEST_F(SimulatorTest, AStatusReadDoesNotWaitForACommandTheTargetHasNotTaken) {
  fixture = le(0xEAFFFFFE);  // b .
  boot_fixture();
  std::vector<uint8_t> record = {0x00, 0x04};
  for (uint32_t w : {0xFFFF0001u, 0u, 0u, 0u}) {
    const auto b = le(w);
    record.insert(record.end(), b.begin(), b.end());
  }
  msg(record);
  const uint64_t before = sim->machine().cartridge().clock().now();
  EXPECT_EQ(reg(0), 5u);  // alive, nothing armed
  // 16,780 instructions of the branch at 2S + 1N in the 256 KB RAM, 18
  // cycles each, are 302,040 cycles; a run up to the record's delivery would
  // have gone on for ever.
  EXPECT_LE(sim->machine().cartridge().clock().now() - before, 400'000u);
  EXPECT_EQ(sim->cable().pending_work_items(), 1u);
}

TEST_F(SimulatorTest, AReadThatNeverGetsItsBytesReturnsFalse) {
  boot_fixture();
  uint8_t b[4];
  EXPECT_FALSE(sim->read(b, 4));  // no MSG_READ: nothing is captured, nothing invented
  EXPECT_EQ(sim->cable().words_captured(), 0u);
  // A read while the target receives captures what its data register held:
  // the serial set-up's 0x5555AAAA.
  msg({0x01, 0x01, 0x00});
  EXPECT_EQ(word(), 0x5555AAAAu);
  EXPECT_FALSE(sim->read(b, 4));
  EXPECT_FALSE(sim->target_can_run());
}

TEST_F(SimulatorTest, ATransferInAModeTheCableCannotClockLeavesItsWorkWaiting) {
  // The fixture ends polling an 8-bit transfer on the external clock: the
  // cable clocks only 32-bit ones, so its queued record never moves.
  std::ifstream f(std::string(MACHINE_FIXTURE_DIR) + "/machine_fixture_serial_modes.bin", std::ios::binary);
  const std::vector<uint8_t> image{std::istreambuf_iterator<char>(f), {}};
  ASSERT_FALSE(image.empty());
  sim->machine().boot(image.data(), image.size());
  std::vector<uint8_t> command(18, 0);
  command[1] = 0x04;
  msg(command);
  sim->run(10'000'000);
  EXPECT_FALSE(sim->target_can_run());
  EXPECT_EQ(sim->cable().pending_work_items(), 1u);
  uint8_t b[4];
  EXPECT_FALSE(sim->read(b, 4));
  EXPECT_TRUE(sim->machine().alive());
}

TEST_F(SimulatorTest, PowerCycleKeepsTheCableButRestartsTheTarget) {
  boot_fixture();
  set_reg(1, 0x454E4F44);
  set_reg(4, 9);
  ASSERT_TRUE(sim->inject_stray_bytes(4));
  sim->power_cycle();
  EXPECT_EQ(sim->cable().pipe1_size(), 4u);
  uint8_t stray[4];
  ASSERT_TRUE(sim->read(stray, 4));
  EXPECT_EQ(stray[0], 0xEE);
  EXPECT_EQ(reg(1), 0u);
  EXPECT_EQ(reg(4), 9u);
  EXPECT_EQ(reg(0), 4u) << "waiting for boot, but no resynchronisation yet";
  EXPECT_EQ(sim->target_state(), "waiting for boot");
}

}  // namespace
