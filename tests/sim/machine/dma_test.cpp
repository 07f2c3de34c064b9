#include "machine_fixture.h"

namespace tethrasim::test {
namespace {

class RecordingEeprom : public EepromDevice {
 public:
  std::vector<uint16_t> units;
  uint16_t read_unit() override { return 1; }
  void write_unit(uint16_t value) override { units.push_back(value); }
  uint8_t* contents() override { return nullptr; }
  uint32_t size() const override { return 0; }
};

TEST(Dma, ImmediateTransfersOfHalfwordsAndWordsWithTheirStepModes) {
  BootedMachine t("dma");
  auto eeprom = std::make_unique<RecordingEeprom>();
  RecordingEeprom* seen = eeprom.get();
  t.cart.set_eeprom(std::move(eeprom));

  ASSERT_EQ(t.run_until_idle(), RunResult::STOPPED);
  ASSERT_EQ(t.machine.state(), TargetState::HALTED) << t.machine.stop_reason();

  const uint32_t base = 0x02020000;
  const uint16_t halves[] = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x8888};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(t.machine.peek16(base + 2 * i), halves[i]) << i;
  EXPECT_EQ(t.machine.peek16(base + 16), 0u);  // count 8 means 8 units, no more

  // Destination counting down from +0x4C.
  EXPECT_EQ(t.machine.peek32(base + 0x4C), 0xA0000001u);
  EXPECT_EQ(t.machine.peek32(base + 0x48), 0xB0000002u);
  EXPECT_EQ(t.machine.peek32(base + 0x44), 0xC0000003u);
  EXPECT_EQ(t.machine.peek32(base + 0x40), 0xD0000004u);
  EXPECT_EQ(t.machine.peek32(base + 0x50), 0u);

  // Source fixed.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(t.machine.peek32(base + 0x80 + 4 * i), 0xA0000001u);
  EXPECT_EQ(t.machine.peek32(base + 0x8C), 0u);

  // The enable bit clears itself once an immediate transfer is done.
  EXPECT_EQ(t.machine.peek16(base + 0xC0), 0x0000u);
  EXPECT_EQ(t.machine.peek16(base + 0xC2), 0x0420u);
  EXPECT_EQ(t.machine.peek16(base + 0xC4), 0x0500u);

  // Code the transfer overwrote runs as its new self.
  EXPECT_EQ(t.machine.peek32(base + 0xD0), 1u);
  EXPECT_EQ(t.machine.peek32(base + 0xD4), 2u);

  // Every unit reaches the cartridge bus, in order.
  EXPECT_EQ(seen->units, (std::vector<uint16_t>{1, 1, 0, 1}));
  EXPECT_EQ(t.cart.trace().counters().writes_in(BusRegion::EEPROM), 4u);
}

}  // namespace
}  // namespace tethrasim::test
