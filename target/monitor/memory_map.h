// Where things are in the target's address space, as the monitor uses it.
#pragma once

#include <stdint.h>

namespace target {

// Where the image lands; once the monitor runs, the work buffer that stages a
// command's data (save data, the search pattern, a program to start).
inline constexpr uintptr_t WORK_BUFFER_ADDRESS = 0x02000000;

// Where the monitor code runs, and how much of it the loader's DMA moves there.
inline constexpr uintptr_t MONITOR_ADDRESS = 0x03000000;
inline constexpr uint32_t MONITOR_MOVE_BYTES = 0x4000;

inline constexpr uintptr_t INTERRUPT_STACK_TOP = 0x03007FA0;
inline constexpr uintptr_t SYSTEM_STACK_TOP = 0x03007F00;

// The byte the firmware reads on a soft restart: 0 restarts from the cartridge
// at 0x08000000, anything else from 0x02000000.
inline constexpr uintptr_t RESTART_SOURCE_FLAG_ADDRESS = 0x03007FFA;

// The save window. The ROM window's accessors are in rom/cartridge_bus.h; the
// EEPROM is reached where save/eeprom_block.cpp says, not at its window's start.
inline constexpr uintptr_t SAVE_WINDOW_ADDRESS = 0x0E000000;

inline uint8_t* work_buffer() { return reinterpret_cast<uint8_t*>(WORK_BUFFER_ADDRESS); }

}  // namespace target
