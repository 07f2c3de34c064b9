// The display's scan and the timers, worked out from clock times alone.
#include <gtest/gtest.h>

#include "machine/display_timing.h"
#include "machine/timers.h"

namespace tethrasim::test {
namespace {

// DISPSTAT with the V-counter setting at line 100 and no interrupt enabled.
struct ScanCase {
  uint64_t cycle;
  uint16_t vcount;
  uint16_t flags;  // DISPSTAT bits 0-2
};

TEST(DisplayTiming, VcountAndFlagsFollowTheClock) {
  const ScanCase cases[] = {
      {0, 0, 0},
      {959, 0, 0},
      {960, 0, 2},           // H-blank after 960 cycles of drawing
      {1231, 0, 2},          //
      {1232, 1, 0},          // the next line
      {100 * 1232, 100, 4},  // V-counter match
      {100 * 1232 + 1000, 100, 6},
      {159 * 1232 + 1231, 159, 2},
      {160 * 1232, 160, 1},  // the vertical blank
      {226 * 1232 + 960, 226, 3},
      {227 * 1232, 227, 0},  // the last line reads no V-blank
      {280896, 0, 0},        // the next frame
      {280896 * 59 + 160 * 1232, 160, 1},
  };
  DisplayTiming d;
  const uint64_t epoch = 5000;
  d.reset(epoch);
  d.write_dispstat(100 << 8 | 0x0007);  // the flags' bits are read-only
  for (const ScanCase& c : cases) {
    EXPECT_EQ(d.vcount(epoch + c.cycle), c.vcount) << c.cycle;
    EXPECT_EQ(d.dispstat(epoch + c.cycle), (100 << 8) | c.flags) << c.cycle;
  }
}

TEST(DisplayTiming, RequestsTheEnabledInterruptsOfTheLinesThatPassed) {
  DisplayTiming d;
  d.reset(0);
  EXPECT_EQ(d.next_event(0), UINT64_MAX);  // nothing enabled
  d.write_dispstat(0x0008);                // V-blank
  EXPECT_EQ(d.next_event(0), 197120u);
  EXPECT_EQ(d.catch_up(197119), 0);
  EXPECT_EQ(d.catch_up(197120), 1);
  EXPECT_EQ(d.catch_up(197120 + 280895), 0);
  EXPECT_EQ(d.next_event(197120), 197120u + 280896);
  d.write_dispstat(50 << 8 | 0x0030);  // H-blank and V-counter at line 50
  EXPECT_EQ(d.next_event(478016), 478016u + 960);
  EXPECT_EQ(d.catch_up(478016 + 960), 2);
  EXPECT_EQ(d.catch_up(280896 * 2 + 50 * 1232), 2 | 4);
}

struct TimerStep {
  uint64_t at;
  uint16_t counter0, counter1;
  uint16_t requests;  // IF bits
};

// Timer 0: prescaler 64, reload 0xFFFC (an overflow every 256 cycles);
// timer 1 counts them up from reload 0xFFFD, with its interrupt: it
// overflows at cycles 768, 1536, ...
TEST(Timers, CountReloadAndCascadeOnTheClock) {
  Timers t;
  t.reset(0);
  t.write16(0x100, 0xFFFC, 1000);
  t.write16(0x104, 0xFFFD, 1000);
  t.write16(0x106, 0x00C4, 1000);
  t.write16(0x102, 0x0081, 1000);
  EXPECT_EQ(t.next_event(), 1000u + 768);
  const TimerStep steps[] = {
      {1000, 0xFFFC, 0xFFFD, 0},
      {1063, 0xFFFC, 0xFFFD, 0},
      {1064, 0xFFFD, 0xFFFD, 0},
      {1256, 0xFFFC, 0xFFFE, 0},
      {1767, 0xFFFF, 0xFFFF, 0},
      {1768, 0xFFFC, 0xFFFD, 0x10},
      {1000 + 768 * 5 + 100, 0xFFFD, 0xFFFD, 0x10},
  };
  for (const TimerStep& s : steps) {
    EXPECT_EQ(t.catch_up(s.at), s.requests) << s.at;
    EXPECT_EQ(t.read16(0x100), s.counter0) << s.at;
    EXPECT_EQ(t.read16(0x104), s.counter1) << s.at;
  }
  EXPECT_EQ(t.next_event(), 1000u + 768 * 6);
  // Stopped, a counter keeps its value; started again, it reloads.
  EXPECT_EQ(t.catch_up(6000), 0x10);  // 19 overflows of timer 0, 136 cycles on
  EXPECT_EQ(t.read16(0x100), 0xFFFE);
  t.write16(0x102, 0x0001, 6000);
  EXPECT_EQ(t.catch_up(90000), 0);
  EXPECT_EQ(t.read16(0x100), 0xFFFE);
  EXPECT_EQ(t.next_event(), UINT64_MAX);
  t.write16(0x102, 0x0080, 90000);
  EXPECT_EQ(t.read16(0x100), 0xFFFC);
}

TEST(Timers, PrescalersAndTheOverflowInterrupt) {
  const struct {
    uint16_t control;
    uint64_t overflow_after;  // cycles from reload 0xFF00
  } cases[] = {{0x00C0, 256}, {0x00C1, 256 * 64}, {0x00C2, 256 * 256}, {0x00C3, 256 * 1024}};
  for (const auto& c : cases) {
    Timers t;
    t.reset(0);
    t.write16(0x10C, 0xFF00, 0);
    t.write16(0x10E, c.control, 0);
    EXPECT_EQ(t.next_event(), c.overflow_after) << c.control;
    EXPECT_EQ(t.catch_up(c.overflow_after - 1), 0) << c.control;
    EXPECT_EQ(t.read16(0x10C), 0xFFFF) << c.control;
    EXPECT_EQ(t.catch_up(c.overflow_after), 0x40) << c.control;  // timer 3's bit
    EXPECT_EQ(t.read16(0x10C), 0xFF00) << c.control;
  }
}

}  // namespace
}  // namespace tethrasim::test
