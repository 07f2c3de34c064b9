// The JEDEC-style chips against their command set: the ROM chips in word mode
// on the ROM bus and the flash save chips in the save window, table-driven
// over the devices, each driven through the device the bus sees.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "cart/chips/busy_timer.h"
#include "cart/chips/flash_rom_device.h"
#include "cart/chips/flash_save_device.h"
#include "chip_test_support.h"

using namespace tethrasim;
using tethrasim::test::ChipBench;

namespace {

struct DeviceCase {
  const char* name;
  bool rom;  // on the 16-bit ROM bus; else in the 8-bit save window
  uint16_t manufacturer, device;
  uint32_t bytes;
  uint32_t unlock_1, unlock_2;  // bus offsets of the two unlock cycles
  uint32_t device_code_at;      // bus offset of the device code in identifier mode
  uint16_t erased;              // what an erased location reads
  bool pages;                   // writes whole pages, has no erase
  bool times_out;               // a program that cannot set a bit times out and waits for a reset
  uint32_t program_us;          // one unit
};

const DeviceCase DEVICES[] = {
    {"rom 22DA", true, 0x04, 0x22DA, 0x100000, 0xAAA, 0x554, 2, 0xFFFF, false, true, 10},
    {"rom 22C4", true, 0x04, 0x22C4, 0x200000, 0xAAA, 0x554, 2, 0xFFFF, false, true, 10},
    {"save BF/D4", false, 0xBF, 0xD4, 0x10000, 0x5555, 0x2AAA, 1, 0xFF, false, false, 14},
    {"save C2/1C", false, 0xC2, 0x1C, 0x10000, 0x5555, 0x2AAA, 1, 0xFF, false, false, 20},
    {"save 32/1B", false, 0x32, 0x1B, 0x10000, 0x5555, 0x2AAA, 1, 0xFF, false, false, 20},
    {"save 1F/3D", false, 0x1F, 0x3D, 0x10000, 0x5555, 0x2AAA, 1, 0xFF, true, false, 0},
    {"save C2/09", false, 0xC2, 0x09, 0x20000, 0x5555, 0x2AAA, 1, 0xFF, false, false, 20},
    {"save 62/13", false, 0x62, 0x13, 0x20000, 0x5555, 0x2AAA, 1, 0xFF, false, false, 20},
};

const DeviceCase& device_case(const char* name) {
  for (const auto& c : DEVICES)
    if (std::strcmp(c.name, name) == 0) return c;
  throw std::invalid_argument(name);
}

struct Jedec {
  const DeviceCase& c;
  ChipBench bench;
  std::unique_ptr<FlashRomDevice> rom;
  std::unique_ptr<FlashSaveDevice> save;

  explicit Jedec(const DeviceCase& k) : c(k) {
    const FlashDeviceInfo* info = find_flash_device(k.manufacturer, k.device);
    if (k.rom) {
      rom = std::make_unique<FlashRomDevice>(*info, false, 0, info->chip_bytes, bench.clock, bench.sink(), "t");
    } else {
      save = std::make_unique<FlashSaveDevice>(*info, bench.clock, bench.sink());
    }
  }
  void w(uint32_t offset, uint16_t v) {
    if (rom) {
      rom->write16(offset, v);
    } else {
      save->write8(offset, static_cast<uint8_t>(v));
    }
  }
  uint16_t r(uint32_t offset) { return rom ? rom->read16(offset) : save->read8(offset); }
  uint8_t* contents() { return rom ? rom->contents() : save->contents(); }
  uint32_t size() { return rom ? rom->size() : save->size(); }
  void unlock() {
    w(c.unlock_1, 0xAA);
    w(c.unlock_2, 0x55);
  }
  void command(uint16_t code) {
    unlock();
    w(c.unlock_1, code);
  }
  void program(uint32_t offset, uint16_t v) {
    command(0xA0);
    w(offset, v);
  }
  void sector_erase(uint32_t offset) {
    command(0x80);
    unlock();
    w(offset, 0x30);
  }
  void chip_erase() {
    command(0x80);
    unlock();
    w(c.unlock_1, 0x10);
  }
};

}  // namespace

TEST(JedecFlash, IdentifierModeGivesTheCodesUntilLeft) {
  for (const auto& c : DEVICES) {
    SCOPED_TRACE(c.name);
    Jedec j(c);
    EXPECT_EQ(j.size(), c.bytes);
    j.command(0x90);
    EXPECT_EQ(j.r(0), c.manufacturer);
    EXPECT_EQ(j.r(c.device_code_at), c.device);
    j.command(0xF0);
    EXPECT_EQ(j.r(0), c.erased);
    j.command(0x90);
    j.w(0, 0xF0);  // a plain reset write leaves it as well
    EXPECT_EQ(j.r(c.device_code_at), c.erased);
  }
}

TEST(JedecFlash, ProgramTogglesWhileBusyAndClearsBitsOnly) {
  for (const auto& c : DEVICES) {
    if (c.pages) continue;
    SCOPED_TRACE(c.name);
    Jedec j(c);
    j.bench.clock.set_time_scale(1.0);
    j.program(0x1000, 0x5A);
    uint16_t a = j.r(0x1000), b = j.r(0x1000);
    EXPECT_NE(a & 0x40, b & 0x40);  // bit 6 toggles on every read
    EXPECT_EQ(a & 0x80, 0x80);      // bit 7: complement of the data's bit 7
    j.program(0x2000, 0x12);        // ignored while busy
    j.bench.clock.advance(microseconds_to_cycles(c.program_us));
    EXPECT_EQ(j.r(0x1000), 0x5A);
    EXPECT_EQ(j.r(0x2000), c.erased);

    j.program(0x1004, 0xA5);
    EXPECT_EQ(j.r(0x1004) & 0x80, 0);
    j.bench.wait_out();
    j.program(0x1004, 0x21);  // only clears bits
    j.bench.wait_out();
    EXPECT_EQ(j.r(0x1004), 0x21);
  }
}

TEST(JedecFlash, ProgrammingAOneOverAZeroKeepsTheZero) {
  for (const auto& c : DEVICES) {
    if (c.pages) continue;
    SCOPED_TRACE(c.name);
    Jedec j(c);
    j.contents()[0x10] = 0x0F;
    j.contents()[0x11] = 0x00;
    j.program(0x10, 0xF0);
    j.bench.wait_out();
    if (c.times_out) {
      uint16_t s1 = j.r(0x10), s2 = j.r(0x10);
      EXPECT_EQ(s1 & 0x20, 0x20);       // exceeded its time
      EXPECT_NE(s1 & 0x40, s2 & 0x40);  // and still toggling
      j.w(0, 0xF0);
    }
    EXPECT_EQ(j.r(0x10), 0x0000);  // old AND new
  }
}

TEST(JedecFlash, SectorEraseFollowsTheLayout) {
  struct Case {
    const char* device;
    uint32_t offset, start, bytes;
  };
  const Case cases[] = {
      // ROM chips: top boot, 64 KB sectors, the top 64 KB split 32 + 8 + 8 + 16 KB.
      {"rom 22DA", 0x10002, 0x10000, 0x10000},
      {"rom 22DA", 0xF7FFE, 0xF0000, 0x8000},
      {"rom 22DA", 0xF8000, 0xF8000, 0x2000},
      {"rom 22DA", 0xFA002, 0xFA000, 0x2000},
      {"rom 22DA", 0xFFFFE, 0xFC000, 0x4000},
      {"rom 22C4", 0x1EFFFE, 0x1E0000, 0x10000},
      {"rom 22C4", 0x1F0000, 0x1F0000, 0x8000},
      {"rom 22C4", 0x1FC000, 0x1FC000, 0x4000},
      // Save chips: 4 KB sectors.
      {"save BF/D4", 0x3010, 0x3000, 0x1000},
      {"save C2/1C", 0x3010, 0x3000, 0x1000},
      {"save 32/1B", 0x3010, 0x3000, 0x1000},
      {"save C2/09", 0x3010, 0x3000, 0x1000},
      {"save 62/13", 0xFFFF, 0xF000, 0x1000},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.device) + " at " + std::to_string(k.offset));
    Jedec j(device_case(k.device));
    std::memset(j.contents(), 0, j.size());
    j.bench.clock.set_time_scale(1.0);
    j.sector_erase(k.offset);
    const uint32_t unit = j.c.rom ? 2 : 1;
    uint16_t a = j.r(k.start), b = j.r(k.start + k.bytes - unit);
    EXPECT_EQ(a & 0x80, 0);  // 0 while erasing
    EXPECT_NE(a & 0x40, b & 0x40);
    const uint32_t outside = k.start - unit;
    EXPECT_NE(j.r(outside) & 0x40, j.r(outside) & 0x40);  // status at every address
    j.bench.wait_out();
    const uint8_t* bytes = j.contents();
    EXPECT_EQ(bytes[k.start], 0xFF);
    EXPECT_EQ(bytes[k.start + k.bytes - 1], 0xFF);
    EXPECT_EQ(bytes[k.start - 1], 0x00);
    if (k.start + k.bytes < j.size()) {
      EXPECT_EQ(bytes[k.start + k.bytes], 0x00);
    }
  }
}

TEST(JedecFlash, ChipEraseErasesEverything) {
  for (const auto& c : DEVICES) {
    if (c.pages) continue;
    SCOPED_TRACE(c.name);
    Jedec j(c);
    std::memset(j.contents(), 0, j.size());
    j.chip_erase();
    j.bench.wait_out();
    EXPECT_EQ(j.contents()[0], 0xFF);
    EXPECT_EQ(j.contents()[c.bytes - 1], 0xFF);
    EXPECT_EQ(j.r(0), c.erased);
  }
}

TEST(JedecFlash, WritesOutsideASequenceAndBrokenSequencesChangeNothing) {
  for (const auto& c : DEVICES) {
    SCOPED_TRACE(c.name);
    Jedec j(c);
    j.contents()[0x40] = 0x12;
    const uint16_t array = c.rom ? 0xFF12 : 0x12;
    const uint32_t unit = c.rom ? 2 : 1;
    for (uint32_t k = 0; k < 8; ++k) j.w(k * unit, static_cast<uint8_t>(0x55 + k));  // a probe for SRAM
    EXPECT_EQ(j.r(0), c.erased);

    j.command(0x90);
    j.w(c.unlock_1, 0xAA);
    j.w(c.unlock_2, 0x34);        // not the second unlock cycle
    EXPECT_EQ(j.r(0), c.erased);  // identifier mode left too
    EXPECT_EQ(j.r(0x40), array);

    j.command(0x77);  // no command
    j.w(0x40, 0x00);  // so this is no program
    EXPECT_EQ(j.r(0x40), array);

    j.w(c.unlock_1, 0xAA);
    j.w(0x1234, 0x55);  // second cycle at the wrong address
    j.w(c.unlock_1, 0x90);
    EXPECT_EQ(j.r(0), c.erased);  // no identifier mode

    // Intel-style commands are nothing to these chips.
    for (uint16_t v : {0x90, 0x40, 0x20, 0xD0, 0xFF}) j.w(0x40, v);
    EXPECT_EQ(j.r(0x40), array);
  }
}

TEST(JedecFlash, ChipEraseAndBankSwitchOfTheLargeSaveChips) {
  for (const char* name : {"save C2/09", "save 62/13"}) {
    SCOPED_TRACE(name);
    Jedec s(device_case(name));
    s.command(0xB0);
    s.w(0, 1);
    s.program(0x0010, 0x11);
    s.bench.wait_out();
    EXPECT_EQ(s.contents()[0x10010], 0x11);
    EXPECT_EQ(s.contents()[0x00010], 0xFF);
    s.sector_erase(0xF000);  // bank 1's last sector
    s.bench.wait_out();
    s.command(0xB0);
    s.w(0, 0);
    EXPECT_EQ(s.r(0x0010), 0xFF);
    s.program(0x0010, 0x22);
    s.bench.wait_out();
    EXPECT_EQ(s.contents()[0x10010], 0x11);
    s.chip_erase();
    s.bench.wait_out();
    EXPECT_EQ(s.contents()[0x10010], 0xFF);
    EXPECT_EQ(s.contents()[0x00010], 0xFF);
  }
  // The 64 KB chips have no bank command.
  Jedec small(device_case("save BF/D4"));
  small.command(0xB0);
  small.w(0, 1);
  small.program(0x10, 0x33);
  small.bench.wait_out();
  EXPECT_EQ(small.contents()[0x10], 0x33);
}

TEST(JedecFlash, PageChipWritesWholePagesWithoutErase) {
  Jedec s(device_case("save 1F/3D"));
  std::memset(s.contents(), 0x00, s.size());
  s.command(0xA0);
  for (uint32_t k = 0; k < 128; ++k) {
    s.w(0x1080 + k, static_cast<uint8_t>(k | 0x80));
    s.bench.clock.advance(20);  // the target reads the ROM between bytes
  }
  s.bench.wait_out();
  EXPECT_EQ(s.r(0x1080), 0x80);  // written, not ANDed with the old 0x00
  EXPECT_EQ(s.r(0x10FF), 0xFF);
  EXPECT_EQ(s.r(0x107F), 0x00);
  EXPECT_EQ(s.r(0x1100), 0x00);

  // A pause ends the load: the page is written with what came, the rest erased.
  s.command(0xA0);
  for (uint32_t k = 0; k < 4; ++k) s.w(0x2000 + k, 0x12);
  s.bench.clock.advance(microseconds_to_cycles(200));
  s.w(0x2004, 0x34);  // after the pause: no longer part of the page
  s.bench.wait_out();
  EXPECT_EQ(s.r(0x2003), 0x12);
  EXPECT_EQ(s.r(0x2004), 0xFF);
  EXPECT_EQ(s.r(0x207F), 0xFF);
  // No erase command.
  s.sector_erase(0x2000);
  s.bench.wait_out();
  EXPECT_EQ(s.r(0x2000), 0x12);
}

// A save chip erases in its typical time; one still erasing past its maximum
// time sets bit 5.
TEST(JedecFlash, SaveChipsEraseInTheirTypicalTimeAndFlagAnErasePastTheirMaximum) {
  const struct {
    const char* name;
    uint32_t erase_us, erase_max_us;
  } cases[] = {{"save BF/D4", 18000, 40000},
               {"save C2/1C", 80000, 2000000},
               {"save 32/1B", 80000, 500000},
               {"save C2/09", 80000, 2000000},
               {"save 62/13", 80000, 2000000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Jedec j(device_case(c.name));
    j.bench.clock.set_time_scale(1.0);
    j.sector_erase(0x1000);
    j.bench.clock.advance(microseconds_to_cycles(c.erase_us) - 1);
    EXPECT_EQ(j.r(0x1000) & 0x20, 0);  // still working, in its typical time
    j.bench.clock.advance(1);
    EXPECT_EQ(j.r(0x1000), 0xFF);

    j.bench.clock.set_chips_never_ready(true);
    j.sector_erase(0x2000);
    j.bench.clock.advance(microseconds_to_cycles(c.erase_max_us) - 1);
    EXPECT_EQ(j.r(0x5555) & 0x20, 0);
    j.bench.clock.advance(2);
    const uint16_t s1 = j.r(0x5555), s2 = j.r(0x5555);
    EXPECT_EQ(s1 & 0x20, 0x20);
    EXPECT_NE(s1 & 0x40, s2 & 0x40);
  }
}
