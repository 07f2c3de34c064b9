// The mapper's unlock sequence and its three registers, as the bus sees them.
#include "cartridge_sim_fixture.h"

namespace monitor_test {
namespace {

constexpr uint32_t ROM_BANK_REGISTER = 0x096B592E;
constexpr uint32_t SAVE_BANK_REGISTER = 0x0942468A;
constexpr uint32_t SETUP_REGISTER = 0x09E2468A;

struct Write {
  uint32_t address, value;
  bool operator==(const Write&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Write& w) {
  return o << std::hex << "0x" << w.value << " to 0x" << w.address << std::dec;
}

// The eleven runs, 1,508 halfword writes.
std::vector<Write> unlock_sequence() {
  const struct {
    uint32_t address, value, times;
  } runs[] = {{0x0930ECA8, 0x5354, 1},   {0x0802468A, 0x1234, 500}, {0x0800ECA8, 0x5354, 1}, {0x0802468A, 0x5354, 1},
              {0x0802468A, 0x5678, 500}, {0x0930ECA8, 0x5354, 1},   {0x0802468A, 0x5354, 1}, {0x08ECA800, 0x5678, 1},
              {0x080268A0, 0x1234, 1},   {0x0802468A, 0xABCD, 500}, {0x0930ECA8, 0x5354, 1}};
  std::vector<Write> out;
  for (const auto& r : runs)
    for (uint32_t i = 0; i < r.times; ++i) out.push_back({r.address, r.value});
  return out;
}

// Every access to the cartridge (reads included), as writes; a read fails the
// comparison, since nothing may come between the unlock and its register.
std::vector<Write> cartridge_accesses(const tethrasim::BusTrace& trace) {
  std::vector<Write> out;
  for (const auto& a : trace.accesses()) {
    EXPECT_TRUE(a.write) << "read of 0x" << std::hex << a.address;
    EXPECT_EQ(a.width, 16) << "at 0x" << std::hex << a.address;
    out.push_back({a.address, a.value});
  }
  return out;
}

class BankControl : public CartridgeInSim {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start_cart("none", "none")); }
};

TEST_F(BankControl, SaveBankKeepsBitsZeroToTwoAndMovesBitThreeToBitEleven) {
  const struct { uint32_t bank, register_value; } cases[] = {{9, 0x0801}, {7, 0x0007}, {0x12, 0x0002}, {8, 0x0800}};
  for (const auto& c : cases) {
    start_trace(true);
    ASSERT_NO_FATAL_FAILURE(call_monitor("target::select_save_bank(unsigned short)", c.bank));
    auto expected = unlock_sequence();
    expected.push_back({SAVE_BANK_REGISTER, c.register_value});
    EXPECT_EQ(cartridge_accesses(trace()), expected) << "bank " << c.bank;
  }
}

TEST_F(BankControl, RomBankIsWrittenOnlyWhenItChanges) {
  start_trace(true);
  ASSERT_NO_FATAL_FAILURE(call_monitor("target::select_rom_bank(unsigned short)", 0x400));
  auto expected = unlock_sequence();
  expected.push_back({ROM_BANK_REGISTER, 0x0400});
  EXPECT_EQ(cartridge_accesses(trace()), expected);

  start_trace(true);
  ASSERT_NO_FATAL_FAILURE(call_monitor("target::select_rom_bank(unsigned short)", 0x400));
  EXPECT_TRUE(trace().accesses().empty());

  ASSERT_NO_FATAL_FAILURE(call_monitor("target::select_rom_bank(unsigned short)", 0));
  EXPECT_EQ(values_written_to(ROM_BANK_REGISTER), (std::vector<uint32_t>{0x0000}));
}

TEST_F(BankControl, FirstRomBankSelectionReachesTheCartridgeWhateverTheValue) {
  // Bank 0 is what a mapper holds at power-up, but the monitor cannot know
  // what it holds when it starts: its first selection of 0 writes too.
  start_trace();
  ASSERT_NO_FATAL_FAILURE(call_monitor("target::select_rom_bank(unsigned short)", 0));
  EXPECT_EQ(values_written_to(ROM_BANK_REGISTER), (std::vector<uint32_t>{0x0000}));
}

TEST_F(BankControl, SetupWrites0x9413AfterTheUnlock) {
  start_trace(true);
  ASSERT_NO_FATAL_FAILURE(call_monitor("target::mapper_setup()", 0));
  auto expected = unlock_sequence();
  expected.push_back({SETUP_REGISTER, 0x9413});
  EXPECT_EQ(cartridge_accesses(trace()), expected);
}

}  // namespace
}  // namespace monitor_test
