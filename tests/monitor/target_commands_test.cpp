// CMD_LOAD_AND_RUN (0xFFFF0002), CMD_RESTART_CART (0xFFFF0009), CMD_CART_FLAGS
// (0xFFFF0021), and records that name no command.
#include "monitor_sim_fixture.h"

namespace monitor_test {
namespace {

constexpr uint32_t LOAD_AND_RUN = 0xFFFF0002;
constexpr uint32_t RESTART_CART = 0xFFFF0009;
constexpr uint32_t CART_FLAGS = 0xFFFF0021;
constexpr uint32_t DONE = 0x454E4F44;

// What the probe program sends first, once it runs.
constexpr uint32_t PROBE_MARK = 0x600DF00D;
// A word the RAM reset either keeps (0xFE) or clears (0xFF).
constexpr uint32_t KEPT_OR_CLEARED = 0x02000100;

std::vector<uint8_t> word_bytes(uint32_t w) {
  return {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w >> 16),
          static_cast<uint8_t>(w >> 24)};
}

TEST_F(MonitorInSim, LoadAndRunStartsTheProgramAt0x02000000WithTheMonitorGone) {
  ASSERT_NO_FATAL_FAILURE(start());
  const auto probe = read_file(RESTART_PROBE_BIN);
  ASSERT_EQ(probe.size() % 4, 0u);
  ASSERT_LT(probe.size(), 0x100u);
  ASSERT_NO_FATAL_FAILURE(fill(KEPT_OR_CLEARED, word_bytes(0xCAFEF00D)));
  ASSERT_TRUE(link_->write_register(1, DONE));

  // Three bytes short of the last word: (S + 3) / 4 still takes all of it.
  const auto size = static_cast<uint32_t>(probe.size() - 3);
  record(LOAD_AND_RUN, size);
  send(words_of(probe));

  // The program's own report: it runs, from 0x02000000; the 32 KB RAM where
  // the monitor was reads 0; the 256 KB RAM beyond the program is kept.
  EXPECT_EQ(reply(4), (std::vector<uint32_t>{PROBE_MARK, 0x02000000, 0, 0xCAFEF00D}));
  uint32_t resident = 0;
  ASSERT_TRUE(link_->read_register(1, resident));
  EXPECT_NE(resident, DONE);
  EXPECT_EQ(sim_->machine().pc() & 0xFF000000, 0x02000000u);
  EXPECT_EQ(memory(0x03000000, 16), std::vector<uint8_t>(16, 0));
  EXPECT_EQ(sim_->cable().pending_work_items(), 0u);
}

TEST_F(MonitorInSim, RestartCartRestartsFromTheCartridge) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(fill(KEPT_OR_CLEARED, word_bytes(0xCAFEF00D)));
  ASSERT_TRUE(link_->write_register(1, DONE));

  record(RESTART_CART);
  settle();
  // No ROM answers there (the open bus is not run): the target stops where
  // the restart sent it, which is all this shows.
  EXPECT_EQ(sim_->machine().pc(), 0x08000000u) << sim_->target_state();
  // Both RAMs were reset this time, the monitor's and the 256 KB one.
  EXPECT_EQ(memory(0x03000000, 16), std::vector<uint8_t>(16, 0));
  EXPECT_EQ(memory(KEPT_OR_CLEARED, 4), std::vector<uint8_t>(4, 0));
  uint32_t resident = 0;
  ASSERT_TRUE(link_->read_register(1, resident));
  EXPECT_NE(resident, DONE);
  EXPECT_EQ(sim_->cable().pipe1_size(), 0u) << "the monitor sends nothing";
}

TEST_F(MonitorInSim, RecordsThatNameNoCommandAreDroppedWithoutReply) {
  ASSERT_NO_FATAL_FAILURE(start());
  for (uint32_t code : {0xFFFF0013u, 0xFFFF0000u, 0xFFFF001Fu, 0xFFFF0022u, 0x00000006u, 0x12345678u}) {
    SCOPED_TRACE(code);
    record(code, 0x02000000, 64, 0x00040004);
    expect_quiet();
  }
  // Still in step: the next record is served as usual. Nothing has set
  // cart_flags yet, so it answers its starting value.
  record(CART_FLAGS);
  EXPECT_EQ(reply_word(), 0u);
  expect_quiet();
}

}  // namespace
}  // namespace monitor_test
