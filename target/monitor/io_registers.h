// The target's hardware registers, each with its width in its type and the
// fields of its bits that the target code uses: a 16-bit register is only
// ever reached through a volatile 16-bit reference, so every access is one
// store or load of that width, in program order. The addresses are in
// memory_map.h.
#pragma once

#include <stdint.h>

#include "memory_map.h"

namespace target {

template <typename T>
struct IoRegister {
  uintptr_t address;

  volatile T& operator*() const { return *reinterpret_cast<volatile T*>(address); }
  void write(T value) const { **this = value; }
  T read() const { return **this; }
};

// Never defined: a field value computed from an argument that does not fit
// the field calls it, which stops the compilation there.
void field_value_does_not_fit();

// Display (the loader's splash only; the monitor never touches it).
inline constexpr IoRegister<uint16_t> IO_DISPLAY_CONTROL{DISPLAY_CONTROL_ADDRESS};
inline constexpr uint16_t DISPLAY_MODE_0 = 0;       // bits 0-2: four tiled backgrounds
inline constexpr uint16_t DISPLAY_BG0_ON = 1 << 8;  // bits 8-11: backgrounds 0-3 shown

inline constexpr IoRegister<uint16_t> IO_BG0_CONTROL{BG0_CONTROL_ADDRESS};
inline constexpr IoRegister<uint16_t> IO_BG0_HORIZONTAL_OFFSET{BG0_HORIZONTAL_OFFSET_ADDRESS};
inline constexpr IoRegister<uint16_t> IO_BG0_VERTICAL_OFFSET{BG0_VERTICAL_OFFSET_ADDRESS};
// Fields of a background's control register.
inline constexpr uint16_t BG_PRIORITY_0 = 0;        // bits 0-1: 0 on top
inline constexpr uint16_t BG_256_COLOURS = 1 << 7;  // else 16 palettes of 16
inline constexpr uint16_t BG_SIZE_256X256 = 0;      // bits 14-15: one map of 32 x 32 entries
// Bits 2-3: where the tile data starts, in 16 KB steps from VIDEO_RAM_ADDRESS.
consteval uint16_t bg_tile_data_at(uintptr_t address) {
  const uintptr_t offset = address - VIDEO_RAM_ADDRESS;
  if (address < VIDEO_RAM_ADDRESS || offset % 0x4000 != 0 || offset / 0x4000 > 3) field_value_does_not_fit();
  return static_cast<uint16_t>(offset / 0x4000 << 2);
}
// Bits 8-12: where the map starts, in 2 KB steps from VIDEO_RAM_ADDRESS.
consteval uint16_t bg_map_at(uintptr_t address) {
  const uintptr_t offset = address - VIDEO_RAM_ADDRESS;
  if (address < VIDEO_RAM_ADDRESS || offset % 0x800 != 0 || offset / 0x800 > 31) field_value_does_not_fit();
  return static_cast<uint16_t>(offset / 0x800 << 8);
}

// DMA channel 3. Count and control are written together as one 32-bit store:
// the count of units in bits 0-15, the control in bits 16-31.
inline constexpr IoRegister<uint32_t> IO_DMA3_SOURCE{DMA3_SOURCE_ADDRESS};
inline constexpr IoRegister<uint32_t> IO_DMA3_DESTINATION{DMA3_DESTINATION_ADDRESS};
inline constexpr IoRegister<uint32_t> IO_DMA3_COUNT_CONTROL{DMA3_COUNT_CONTROL_ADDRESS};
inline constexpr uint32_t DMA_DESTINATION_UP = 0;      // control bits 5-6
inline constexpr uint32_t DMA_SOURCE_UP = 0;           // control bits 7-8
inline constexpr uint32_t DMA_16BIT_UNITS = 0;         // control bit 10 clear
inline constexpr uint32_t DMA_32BIT_UNITS = 1u << 26;  // control bit 10 set
inline constexpr uint32_t DMA_START_NOW = 0;           // control bits 12-13
// Control bit 15. Without repeat it clears itself once the transfer is over.
inline constexpr uint32_t DMA_ENABLE = 1u << 31;

// Serial port in 32-bit normal mode.
inline constexpr IoRegister<uint16_t> IO_SIO_DATA_LOW{SIO_DATA_LOW_ADDRESS};
inline constexpr IoRegister<uint16_t> IO_SIO_DATA_HIGH{SIO_DATA_HIGH_ADDRESS};
// Both halves in one 32-bit access: the low half at the lower address.
inline constexpr IoRegister<uint32_t> IO_SIO_DATA{SIO_DATA_LOW_ADDRESS};
inline constexpr IoRegister<uint16_t> IO_SIO_CONTROL{SIO_CONTROL_ADDRESS};
inline constexpr uint16_t SIO_EXTERNAL_CLOCK = 0;    // bit 0 clear: the cable clocks the bits
inline constexpr uint16_t SIO_OUTPUT_HIGH = 1 << 3;  // the output level while no transfer runs
inline constexpr uint16_t SIO_START = 1 << 7;        // arms one transfer
inline constexpr uint16_t SIO_BUSY = SIO_START;      // the same bit, read: the transfer still runs
inline constexpr uint16_t SIO_32BIT_MODE = 1 << 12;  // bits 12-13: 01
inline constexpr IoRegister<uint16_t> IO_SIO_MODE{SIO_MODE_ADDRESS};
inline constexpr uint16_t SIO_MODE_BY_CONTROL = 0;  // the control register chooses the mode

// Cartridge bus wait states. The first access of the save window and of each
// ROM wait state takes 4, 3, 2 or 8 cycles by a 2-bit code (bits 0-1 save
// window, 2-3 state 0, 5-6 state 1, 8-9 state 2); a state's second access
// takes its slow time with its bit clear, 1 cycle with it set (bit 4 state 0,
// 2 or 1; bit 7 state 1, 4 or 1; bit 10 state 2, 8 or 1).
inline constexpr IoRegister<uint16_t> IO_WAIT_CONTROL{WAIT_CONTROL_ADDRESS};
inline constexpr uint16_t WAIT_SAVE_WINDOW_4 = 0 << 0;
inline constexpr uint16_t WAIT_STATE0_FIRST_3 = 1 << 2;
inline constexpr uint16_t WAIT_STATE0_SECOND_1 = 1 << 4;
inline constexpr uint16_t WAIT_STATE1_FIRST_4 = 0 << 5;
inline constexpr uint16_t WAIT_STATE1_SECOND_4 = 0 << 7;
inline constexpr uint16_t WAIT_STATE2_FIRST_8 = 3 << 8;
inline constexpr uint16_t WAIT_STATE2_SECOND_8 = 0 << 10;
inline constexpr uint16_t WAIT_PREFETCH_OFF = 0;  // bit 14 clear

}  // namespace target
