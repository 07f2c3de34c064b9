// The target's hardware registers, each with its width in its type: a 16-bit
// register is only ever reached through a volatile 16-bit reference, so every
// access is one store or load of that width, in program order.
#pragma once

#include <stdint.h>

namespace target {

template <typename T>
struct IoRegister {
  uintptr_t address;

  volatile T& operator*() const { return *reinterpret_cast<volatile T*>(address); }
  void write(T value) const { **this = value; }
  T read() const { return **this; }
};

// Display (the loader's splash only; the monitor never touches it).
inline constexpr IoRegister<uint16_t> IO_DISPLAY_CONTROL{0x04000000};
inline constexpr IoRegister<uint16_t> IO_BG0_CONTROL{0x04000008};
inline constexpr IoRegister<uint16_t> IO_BG0_HORIZONTAL_OFFSET{0x04000010};
inline constexpr IoRegister<uint16_t> IO_BG0_VERTICAL_OFFSET{0x04000012};

// DMA channel 3. Count and control are written together as one 32-bit store.
inline constexpr IoRegister<uint32_t> IO_DMA3_SOURCE{0x040000D4};
inline constexpr IoRegister<uint32_t> IO_DMA3_DESTINATION{0x040000D8};
inline constexpr IoRegister<uint32_t> IO_DMA3_COUNT_CONTROL{0x040000DC};

// Serial port in 32-bit normal mode.
inline constexpr IoRegister<uint16_t> IO_SIO_DATA_LOW{0x04000120};
inline constexpr IoRegister<uint16_t> IO_SIO_DATA_HIGH{0x04000122};
inline constexpr IoRegister<uint16_t> IO_SIO_CONTROL{0x04000128};
inline constexpr IoRegister<uint16_t> IO_SIO_MODE{0x04000134};

// Cartridge bus wait states.
inline constexpr IoRegister<uint16_t> IO_WAIT_CONTROL{0x04000204};

}  // namespace target
