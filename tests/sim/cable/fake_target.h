// A target that does only what the test tells it: arm a transfer with a word
// to shift out, wait for boot, start anew.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/target_port.h"

class FakeTarget : public tethrasim::TargetPort {
 public:
  bool armed = false;
  uint32_t outgoing = 0;
  std::vector<uint32_t> received;  // every word shifted in, in order
  bool boot_wait = true;           // power-up: the firmware waits for a boot
  bool running = false;
  uint64_t starts = 0;
  std::vector<uint8_t> booted_image;
  int boot_calls = 0;
  int boot_wait_calls = 0;
  tethrasim::SerialClockSource* clock = nullptr;

  // The target arms one transfer, shifting out `out`. A cable with work at
  // hand clocks it at once, as the machine lets it.
  void arm(uint32_t out) {
    uint32_t in = 0;
    if (clock != nullptr && clock->clock_now(out, in)) {
      received.push_back(in);
      return;
    }
    armed = true;
    outgoing = out;
  }
  void restart() { ++starts; }

  bool transfer_armed() const override { return armed; }
  uint32_t clock_transfer(uint32_t in) override {
    armed = false;
    received.push_back(in);
    return outgoing;
  }
  void attach_clock(tethrasim::SerialClockSource* source) override { clock = source; }
  void enter_boot_wait() override {
    ++boot_wait_calls;
    boot_wait = true;
    running = false;
    armed = false;
  }
  bool waiting_for_boot() const override { return boot_wait; }
  void boot(const uint8_t* image, std::size_t size) override {
    ++boot_calls;
    booted_image.assign(image, image + size);
    boot_wait = false;
    running = true;
    ++starts;
  }
  bool alive() const override { return running; }
  uint64_t start_count() const override { return starts; }
};
