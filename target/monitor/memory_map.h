// Where things are in the target's address space: the machine's memories and
// registers, and the places that the firmware and the monitor give a use.
// Every hardware address of the target code is here; io_registers.h gives
// each register its width and its fields. Addresses that belong to a
// cartridge chip's own protocol (the mapper's registers, unlock cycles, the
// large flash save's status) stay with the code that speaks it.
#pragma once

#include <stdint.h>

namespace target {

// The 256 KB RAM. Where the image lands; once the monitor runs, the work
// buffer that stages a command's data (save data, the search pattern, a
// program to start).
inline constexpr uintptr_t WORK_BUFFER_ADDRESS = 0x02000000;
inline constexpr uint32_t WORK_BUFFER_BYTES = 0x40000;

// The 32 KB RAM. Where the monitor code runs, and how much of it the loader's
// DMA moves there.
inline constexpr uintptr_t MONITOR_ADDRESS = 0x03000000;
inline constexpr uint32_t MONITOR_MOVE_BYTES = 0x4000;
// Right past the moved 16 KB, in RAM that nothing else uses: the 1 KB table
// of the link's CRC, filled when the monitor starts (the 16 KB have no room
// for it).
inline constexpr uintptr_t CRC_TABLE_ADDRESS = MONITOR_ADDRESS + MONITOR_MOVE_BYTES;
// Right past the table: 64 bytes where a programmed unit of the buffered pair
// is read back to, while the chips wait, and compared from once they work on
// the next (rom_programming.cpp).
inline constexpr uintptr_t UNIT_READ_BACK_ADDRESS = CRC_TABLE_ADDRESS + 0x400;
// Right past that: 256 bytes that hold a fast copy of the last words of a
// programming command's data (rom/data_stream.h).
inline constexpr uintptr_t STREAM_COPY_ADDRESS = UNIT_READ_BACK_ADDRESS + 0x40;

inline constexpr uintptr_t INTERRUPT_STACK_TOP = 0x03007FA0;
inline constexpr uintptr_t SYSTEM_STACK_TOP = 0x03007F00;

// The byte the firmware reads on a soft restart: 0 restarts from the cartridge
// at 0x08000000, anything else from 0x02000000.
inline constexpr uintptr_t RESTART_SOURCE_FLAG_ADDRESS = 0x03007FFA;

// I/O registers. Display:
inline constexpr uintptr_t DISPLAY_CONTROL_ADDRESS = 0x04000000;
inline constexpr uintptr_t BG0_CONTROL_ADDRESS = 0x04000008;
inline constexpr uintptr_t BG0_HORIZONTAL_OFFSET_ADDRESS = 0x04000010;
inline constexpr uintptr_t BG0_VERTICAL_OFFSET_ADDRESS = 0x04000012;
// DMA channel 3, the one that reaches the cartridge:
inline constexpr uintptr_t DMA3_SOURCE_ADDRESS = 0x040000D4;
inline constexpr uintptr_t DMA3_DESTINATION_ADDRESS = 0x040000D8;
inline constexpr uintptr_t DMA3_COUNT_CONTROL_ADDRESS = 0x040000DC;
// Serial port:
inline constexpr uintptr_t SIO_DATA_LOW_ADDRESS = 0x04000120;
inline constexpr uintptr_t SIO_DATA_HIGH_ADDRESS = 0x04000122;
inline constexpr uintptr_t SIO_CONTROL_ADDRESS = 0x04000128;
inline constexpr uintptr_t SIO_MODE_ADDRESS = 0x04000134;
// Cartridge bus wait states:
inline constexpr uintptr_t WAIT_CONTROL_ADDRESS = 0x04000204;

// Background palette and video RAM (the loader's splash only).
inline constexpr uintptr_t BG_PALETTE_ADDRESS = 0x05000000;
inline constexpr uintptr_t VIDEO_RAM_ADDRESS = 0x06000000;

// The cartridge's ROM window; its accessors are in cart/cartridge_bus.h.
inline constexpr uintptr_t ROM_BASE = 0x08000000;

// The serial EEPROM answers anywhere from 0x0D000000 only on a cartridge whose
// ROM is 16 MB or less; above that only its last 256 bytes reach it. Every
// stream starts here, and the longest (81 units, 162 bytes) stays inside them.
inline constexpr uintptr_t EEPROM_ACCESS_ADDRESS = 0x0DFFFF00;

// The save window; its accessor is in save/save_window.h.
inline constexpr uintptr_t SAVE_WINDOW_ADDRESS = 0x0E000000;

inline uint8_t* work_buffer() { return reinterpret_cast<uint8_t*>(WORK_BUFFER_ADDRESS); }

}  // namespace target
