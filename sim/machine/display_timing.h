// The display's scan timing, worked out from the virtual clock rather than
// counted: 228 lines of 1,232 cycles (960 drawing, 272 of horizontal blank),
// 160 lines drawn, then 68 of vertical blank. VCOUNT and DISPSTAT's flags
// are what the scan has reached at the clock's `now`, and the interrupt
// requests are the line events that passed since the last look.
//
// Not modelled: the drawing itself (the screenshot renders the whole picture
// at once from what video memory holds when it is taken), DMA started by the
// blanking periods, and the few cycles by which the hardware's H-blank flag
// and its interrupt trail the end of drawing.
#pragma once

#include <cstdint>

namespace tethrasim {

inline constexpr uint64_t LINE_CYCLES = 1232;
inline constexpr uint64_t LINE_DRAW_CYCLES = 960;
inline constexpr uint32_t SCREEN_LINES = 228;
inline constexpr uint32_t DRAWN_LINES = 160;
inline constexpr uint64_t FRAME_CYCLES = LINE_CYCLES * SCREEN_LINES;

// Interrupt request bits (IE/IF) of the display.
inline constexpr uint16_t IRQ_VBLANK = 1 << 0;
inline constexpr uint16_t IRQ_HBLANK = 1 << 1;
inline constexpr uint16_t IRQ_VCOUNT = 1 << 2;

class DisplayTiming {
 public:
  // The scan starts at line 0 at clock time `epoch` (switch-on).
  void reset(uint64_t epoch);

  uint16_t vcount(uint64_t now) const;
  // DISPSTAT as read: the flags in bits 0-2 from the scan, the rest as written.
  uint16_t dispstat(uint64_t now) const;
  // Bits 0-2 are read-only.
  void write_dispstat(uint16_t value) { dispstat_ = value & 0xFFF8; }

  // The interrupt requests (IRQ_* bits) of the events in (last look, now],
  // for the interrupts that DISPSTAT enables.
  uint16_t catch_up(uint64_t now);
  // The clock time of the next event that would request an interrupt; UINT64_MAX when none is enabled.
  uint64_t next_event(uint64_t now) const;

 private:
  // How many times an event at offset `phase` of each `period` happened in (from, to].
  uint64_t occurrences(uint64_t from, uint64_t to, uint64_t period, uint64_t phase) const;
  uint64_t next_occurrence(uint64_t now, uint64_t period, uint64_t phase) const;

  uint64_t epoch_ = 0;
  uint64_t looked_ = 0;  // clock time of the last catch_up
  uint16_t dispstat_ = 0;
};

}  // namespace tethrasim
