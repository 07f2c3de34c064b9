#include <deque>

#include "machine_fixture.h"

namespace tethrasim::test {
namespace {

// The fixture answers each word with its complement, shifting out during each
// receive whatever the data register still holds.
TEST(SerialPort, EchoesWordsClockedAfterTheTargetWaits) {
  BootedMachine t("serial_echo");
  std::vector<uint32_t> out;
  const uint32_t in_words[] = {0xFFFF0001, 0x00000000, 0xDEADBEEF};
  for (uint32_t w : in_words) {
    ASSERT_EQ(t.run_until_idle(), RunResult::WAITING_ON_SERIAL);
    ASSERT_TRUE(t.machine.transfer_armed());
    out.push_back(t.machine.clock_transfer(w));  // receive
    ASSERT_EQ(t.run_until_idle(), RunResult::WAITING_ON_SERIAL);
    out.push_back(t.machine.clock_transfer(0x13572468));  // send; what comes in is ignored
  }
  std::vector<uint32_t> want = {0x5555AAAA, 0x0000FFFE, 0x13572468, 0xFFFFFFFF, 0x13572468, 0x21524110};
  EXPECT_EQ(out, want);
  EXPECT_EQ(t.machine.serial().transfers(), 6u);
  EXPECT_TRUE(t.machine.alive());
}

TEST(SerialPort, AnUnclockedTransferStopsTheCpuUntilClocked) {
  BootedMachine t("serial_echo");
  ASSERT_EQ(t.run_until_idle(), RunResult::WAITING_ON_SERIAL);
  uint32_t pc = t.machine.pc();
  // Nobody clocks: further slices run nothing at all.
  RunOutcome again = t.machine.run(1'000'000);
  EXPECT_EQ(again.result, RunResult::WAITING_ON_SERIAL);
  EXPECT_EQ(again.executed, 0u);
  EXPECT_EQ(t.machine.pc(), pc);
  // The busy bit reads 1 for the whole wait.
  EXPECT_EQ(t.machine.io_register(0x128) & 0x80, 0x80);
  t.machine.clock_transfer(1);
  EXPECT_FALSE(t.machine.transfer_armed());
  EXPECT_EQ(t.run_until_idle(), RunResult::WAITING_ON_SERIAL);
}

// A clocked word takes its 32 bit times on the wire while the CPU goes on:
// busy until the last bit is in, and the data register holds the received
// word only then, with the bits shifted so far before.
TEST(SerialPort, AClockedWordIsInFlightForItsBitTimes) {
  BootedMachine t("serial_echo");
  ASSERT_EQ(t.run_until_idle(), RunResult::WAITING_ON_SERIAL);
  const uint64_t start = t.cart.clock().now();
  EXPECT_EQ(t.machine.clock_transfer(0x12345678), 0x5555AAAAu);
  EXPECT_EQ(t.machine.io_register(0x128) & 0x80, 0x80);  // still on the wire
  EXPECT_EQ(t.machine.io_register(0x120), 0xAAAA);       // nothing shifted yet
  EXPECT_EQ(t.machine.io_register(0x122), 0x5555);
  t.cart.clock().advance(134);  // half the word: 16 of 32 bits
  EXPECT_EQ(t.machine.io_register(0x128) & 0x80, 0x80);
  EXPECT_EQ(t.machine.io_register(0x122), 0xAAAA);  // the outgoing low half moved up
  EXPECT_EQ(t.machine.io_register(0x120), 0x1234);  // the incoming high half below
  t.cart.clock().advance(133);
  EXPECT_EQ(t.machine.io_register(0x128) & 0x80, 0x80);  // 267 of 268 cycles
  t.cart.clock().advance(1);
  EXPECT_EQ(t.machine.io_register(0x128) & 0x80, 0);
  EXPECT_EQ(t.machine.io_register(0x120), 0x5678);
  EXPECT_EQ(t.machine.io_register(0x122), 0x1234);
  // The echo goes out once the word is in; the fixture's polls spin through its bit times.
  ASSERT_EQ(t.run_until_idle(), RunResult::WAITING_ON_SERIAL);
  EXPECT_GE(t.cart.clock().now() - start, 268u);
  EXPECT_EQ(t.machine.clock_transfer(0), ~0x12345678u);
}

// A cable with words to deliver clocks each transfer as the target arms it.
class QueuedCable : public SerialClockSource {
 public:
  std::deque<uint32_t> to_target;
  std::vector<uint32_t> from_target;
  bool clock_now(uint32_t out, uint32_t& in) override {
    if (to_target.empty()) return false;
    from_target.push_back(out);
    in = to_target.front();
    to_target.pop_front();
    return true;
  }
};

TEST(SerialPort, ACableWithWorkClocksAtArmingWithoutStoppingTheCpu) {
  BootedMachine t("serial_echo");
  QueuedCable cable;
  t.machine.attach_clock(&cable);
  for (uint32_t i = 0; i < 1000; ++i) {
    cable.to_target.push_back(i);
    cable.to_target.push_back(0);
  }
  RunOutcome o = t.machine.run(10'000'000);
  EXPECT_EQ(o.result, RunResult::WAITING_ON_SERIAL);
  ASSERT_EQ(cable.from_target.size(), 2000u);
  EXPECT_EQ(cable.from_target[0], 0x5555AAAAu);
  for (uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(cable.from_target[2 * i + 1], ~i) << i;
  // The last armed transfer found no work: it waits for clock_transfer.
  EXPECT_TRUE(t.machine.transfer_armed());
}

// Nothing answers the target's own clock, so all ones shift in; transfers in
// modes other than 32-bit normal are never clocked by the cable.
TEST(SerialPort, InternalClockReadsAllOnesAndOtherModesNeverComplete) {
  BootedMachine t("serial_modes");
  ASSERT_EQ(t.run_until_idle(), RunResult::WAITING_ON_SERIAL);
  EXPECT_EQ(t.machine.peek32(0x02030000), 0xFFFFFFFFu);
  EXPECT_FALSE(t.machine.transfer_armed());
  EXPECT_EQ(t.machine.run(1000).executed, 0u);
  ASSERT_FALSE(t.machine.log_lines().empty());
  EXPECT_NE(t.machine.log_lines().back().find("not modelled"), std::string::npos);
}

}  // namespace
}  // namespace tethrasim::test
