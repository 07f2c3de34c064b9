// slotio's warm path against the real monitor in the simulator: a resident
// monitor whose code is not the one this slotio carries (left there by an
// older or newer slotio) is never sent a command it may not know; the run
// uploads the monitor afresh and completes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cart/cart_config.h"
#include "driver.h"
#include "monitor_image.h"
#include "pause.h"
#include "simulator.h"
#include "simulator_transport.h"

namespace {

void no_wait(unsigned) {}

struct SlotioRun {
  int status;
  std::string output;
};

SlotioRun slotio(tethrasim::Simulator& sim, const std::vector<std::string>& arguments) {
  // A read that never comes fails the run within this budget instead of hanging the test.
  tethrasim::SimulatorTransport cable(sim, 200'000'000);
  std::ostringstream out;
  const slotio::SleepFunction real = slotio::set_sleep_function(no_wait);
  const int status = slotio::run(arguments, cable, out, slotio::DriverOptions{});
  slotio::set_sleep_function(real);
  return {status, out.str()};
}

TEST(ResidentMonitor, AnotherBuildIsReplacedBeforeItIsSentACommand) {
  tethrasim::SimulatorConfig config;
  std::string error;
  ASSERT_TRUE(tethrasim::parse_cart_config("buffered-pair:0016", "none", false, "", "", config.cart, error)) << error;
  config.strict_alignment = true;
  auto sim = tethrasim::Simulator::create(config, error);
  ASSERT_TRUE(sim) << error;
  const std::string out = (std::filesystem::temp_directory_path() / "resident_build_test.bin").string();

  ASSERT_EQ(slotio(*sim, {"fr", out, "0", "16"}).status, 0);  // cold: uploads the monitor
  ASSERT_EQ(sim->read_register(1), 0x454E4F44u) << "the monitor is marked resident";

  // The last byte of the resident code and constants differs, as in a
  // monitor of another build. (Nothing the warm path runs reads it.)
  const uint32_t last = 0x03000000 + static_cast<uint32_t>(slotio::monitor_code_size) - 1;
  uint8_t byte = 0;
  ASSERT_TRUE(sim->machine().peek(last, &byte, 1));
  byte ^= 0xFF;
  ASSERT_TRUE(sim->machine().poke(last, &byte, 1));
  const uint64_t words_before = sim->cable().words_delivered();

  const SlotioRun warm = slotio(*sim, {"fr", out, "0", "16"});
  EXPECT_EQ(warm.status, 0) << warm.output;
  EXPECT_NE(warm.output.find("FLASH ROM SIZE=0x800000\n0x10 bytes reading.\nR"), std::string::npos) << warm.output;
  // It was uploaded afresh: the resident code is this slotio's again.
  std::vector<uint8_t> resident(slotio::monitor_code_size);
  ASSERT_TRUE(sim->machine().peek(0x03000000, resident.data(), resident.size()));
  EXPECT_TRUE(std::equal(resident.begin(), resident.end(), slotio::monitor_code));
  // The other build got CMD_READ_MEM's record only; then the cable was
  // resynchronised (which counts no words) and the new monitor got the rest.
  EXPECT_GT(sim->cable().words_delivered(), words_before + 4);

  // A warm run on this build's monitor uploads nothing.
  const SlotioRun again = slotio(*sim, {"fr", out, "0", "16"});
  EXPECT_EQ(again.status, 0) << again.output;
  std::remove(out.c_str());
}

}  // namespace
