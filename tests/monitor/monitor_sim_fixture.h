// The real monitor.bin uploaded into the virtual target, spoken to through
// the cable as the host does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cable_link.h"
#include "simulator.h"
#include "simulator_transport.h"

namespace monitor_test {

inline std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  EXPECT_TRUE(f) << path;
  return {std::istreambuf_iterator<char>(f), {}};
}

class MonitorInSim : public ::testing::Test {
 protected:
  // Builds the virtual hardware with the given cartridge ROM and uploads the
  // monitor. Call through ASSERT_NO_FATAL_FAILURE.
  void start(const std::string& rom_kind = "none", const std::string& rom_file = "") {
    tethrasim::SimulatorConfig config;
    std::string error;
    ASSERT_TRUE(tethrasim::parse_cart_config(rom_kind, "none", false, rom_file, "", config.cart, error)) << error;
    ASSERT_NO_FATAL_FAILURE(start_with(config));
  }
  // Every monitor test runs the image in strict alignment: a misaligned
  // halfword or word access stops the target (the real CPU would rotate or
  // align it and corrupt data without a fault) and fails the test.
  // New tests get this by starting through here.
  void start_with(tethrasim::SimulatorConfig config) {
    config.strict_alignment = true;
    std::string error;
    sim_ = tethrasim::Simulator::create(config, error);
    ASSERT_TRUE(sim_) << error;
    transport_ = std::make_unique<tethrasim::SimulatorTransport>(*sim_);
    link_ = std::make_unique<CableLink>(*transport_);
    ASSERT_TRUE(link_->upload(read_file(MONITOR_BIN)));
    settle();
  }

  // In the destructor, so that a fixture's own TearDown cannot skip it.
  ~MonitorInSim() override {
    if (sim_) {
      EXPECT_EQ(sim_->machine().misaligned_accesses(), 0u) << "target " << sim_->target_state();
    }
  }

  // Runs the target until it waits for the host (or stops).
  void settle() {
    for (int slices = 0; slices < 4096 && sim_->target_can_run(); ++slices) sim_->run(1u << 20);
  }

  void record(uint32_t code, uint32_t address = 0, uint32_t length = 0, uint32_t extra = 0) {
    ASSERT_TRUE(link_->send_record(code, address, length, extra));
  }
  std::vector<uint32_t> reply(uint32_t words) {
    std::vector<uint32_t> out;
    EXPECT_TRUE(link_->read_words(out, words))
        << "the monitor sent fewer than " << words << " words; target " << sim_->target_state();
    return out;
  }
  uint32_t reply_word() {
    auto w = reply(1);
    return w.empty() ? 0xDEADDEAD : w[0];
  }
  void send(const std::vector<uint32_t>& words) { ASSERT_TRUE(link_->write_words(words)); }

  std::vector<uint8_t> memory(uint32_t address, size_t n) {
    std::vector<uint8_t> bytes(n);
    EXPECT_TRUE(sim_->machine().peek(address, bytes.data(), n));
    return bytes;
  }
  void fill(uint32_t address, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(sim_->machine().poke(address, bytes.data(), bytes.size()));
  }

  // Nothing more than what the test read has come out of the monitor, and it
  // waits for the next record.
  void expect_quiet() {
    settle();
    EXPECT_EQ(sim_->cable().pipe1_size(), 0u);
    EXPECT_EQ(sim_->cable().pending_work_items(), 0u);
    EXPECT_TRUE(sim_->machine().alive()) << sim_->target_state();
  }

  std::unique_ptr<tethrasim::Simulator> sim_;
  std::unique_ptr<tethrasim::SimulatorTransport> transport_;
  std::unique_ptr<CableLink> link_;
};

}  // namespace monitor_test
