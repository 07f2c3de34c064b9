// The injected fault of chips that never get ready: while the clock's flag is
// set, every family stays busy however long the target waits; clearing it
// lets the operation finish.
#include <gtest/gtest.h>

#include "cart/chips/flash_rom_device.h"
#include "cart/chips/flash_save_device.h"
#include "cart/chips/serial_eeprom.h"
#include "chip_test_support.h"

using namespace tethrasim;
using tethrasim::test::ChipBench;

TEST(NeverReady, EveryFamilyStaysBusyWhileTheFaultIsSet) {
  ChipBench bench;
  bench.clock.set_chips_never_ready(true);

  FlashRomDevice intel(*find_flash_device(0x89, 0x8897), false, 0, 0x400000, bench.clock, bench.sink(), "i");
  intel.write16(0x100, 0x40);
  intel.write16(0x100, 0x0000);

  FlashRomDevice jedec(*find_flash_device(0x04, 0x22DA), false, 0, 0x100000, bench.clock, bench.sink(), "j");
  jedec.write16(0xAAA, 0xAA);
  jedec.write16(0x554, 0x55);
  jedec.write16(0xAAA, 0xA0);
  jedec.write16(0x100, 0x0000);

  FlashSaveDevice save(*find_flash_device(0xBF, 0xD4), bench.clock, bench.sink());
  save.write8(0x5555, 0xAA);
  save.write8(0x2AAA, 0x55);
  save.write8(0x5555, 0xA0);
  save.write8(0x0100, 0x00);

  SerialEeprom eeprom(512, bench.clock, bench.sink());
  for (int i = 0; i < 73; ++i) eeprom.write_unit(i == 0 ? 1 : 0);

  bench.wait_out();
  EXPECT_EQ(intel.read16(0x100) & 0x80, 0);
  uint16_t j1 = jedec.read16(0x100), j2 = jedec.read16(0x100);
  EXPECT_NE(j1 & 0x40, j2 & 0x40);
  EXPECT_EQ(j2 & 0x20, 0);  // not a time-out: just working
  uint8_t s1 = save.read8(0x100), s2 = save.read8(0x100);
  EXPECT_NE(s1 & 0x40, s2 & 0x40);
  EXPECT_EQ(eeprom.read_unit(), 0);

  bench.clock.set_chips_never_ready(false);
  EXPECT_EQ(intel.read16(0x100), 0x80);
  EXPECT_EQ(jedec.read16(0x100), 0x0000);
  EXPECT_EQ(save.read8(0x100), 0x00);
  EXPECT_EQ(eeprom.read_unit(), 1);
}
