// Protocol constants shared by the host tool, the monitor and the simulator.
// Freestanding: only fixed-width integers, no library beyond <stdint.h>.
// Tests never take their expected wire values from here; they state them.
#pragma once

#include <stdint.h>

#include "host_io_protocol.h"

namespace tethra {

// Command record codes (word 0 of a record): 0xFFFF0000 + the command number.
inline constexpr uint32_t CMD_IDENTIFY = 0xFFFF0001;
inline constexpr uint32_t CMD_LOAD_AND_RUN = 0xFFFF0002;
inline constexpr uint32_t CMD_ERASE_BLOCK = 0xFFFF0003;
inline constexpr uint32_t CMD_PROGRAM_ROM_NOERASE = 0xFFFF0004;
inline constexpr uint32_t CMD_PROGRAM_ROM = 0xFFFF0005;
inline constexpr uint32_t CMD_READ_MEM = 0xFFFF0006;
inline constexpr uint32_t CMD_WRITE_MEM = 0xFFFF0007;
inline constexpr uint32_t CMD_SEARCH_MEM = 0xFFFF0008;
inline constexpr uint32_t CMD_RESTART_CART = 0xFFFF0009;
inline constexpr uint32_t CMD_SAVE_BANK_TO_RAM = 0xFFFF000A;
inline constexpr uint32_t CMD_RAM_TO_SAVE_BANK = 0xFFFF000B;
inline constexpr uint32_t CMD_DETECT_SAVE = 0xFFFF000C;
inline constexpr uint32_t CMD_READ_SAVE = 0xFFFF000D;
inline constexpr uint32_t CMD_READ_EEPROM = 0xFFFF000E;
inline constexpr uint32_t CMD_WRITE_EEPROM = 0xFFFF000F;
inline constexpr uint32_t CMD_WRITE_SRAM = 0xFFFF0010;
inline constexpr uint32_t CMD_WRITE_FLASH_SAVE = 0xFFFF0011;
inline constexpr uint32_t CMD_READ_ROM = 0xFFFF0012;
inline constexpr uint32_t CMD_ROM_USED_SIZE = 0xFFFF0020;
inline constexpr uint32_t CMD_CART_FLAGS = 0xFFFF0021;
// The outcome of the last CMD_ERASE_BLOCK, CMD_PROGRAM_ROM or
// CMD_PROGRAM_ROM_NOERASE: two words, a RomFault and the ROM byte offset of the
// first operation that failed (0 when none did).
inline constexpr uint32_t CMD_ROM_WRITE_REPORT = 0xFFFF0022;
// One word: the CRC-32 (zlib's crc32) of the bytes of the data words that the
// last data-moving command took in or sent out (CMD_READ_ROM, CMD_READ_MEM,
// CMD_WRITE_MEM, CMD_PROGRAM_ROM, CMD_PROGRAM_ROM_NOERASE and the save reads
// and writes), each word lowest byte first; its record and reply words are
// not part of it.
inline constexpr uint32_t CMD_TRANSFER_CRC = 0xFFFF0023;

// The monitor's completion word, also the host's "monitor resident" mark, and
// the word the host writes to the sync register to resynchronise the cable.
// Both differ from each other, from 0x5555AAAA and from every command code.
inline constexpr uint32_t DONE_WORD = 0x454E4F44;  // "DONE" in little-endian bytes
inline constexpr uint32_t SYNC_WORD = 0x434E5953;  // "SYNC" in little-endian bytes
// The acknowledgement of a save write that did not happen as asked: a chip
// stayed busy past its longest time, or reported an error. Differs from the
// words above and from every command code.
inline constexpr uint32_t WRITE_FAILED_WORD = 0x4C494146;  // "FAIL" in little-endian bytes

// What the target's serial set-up leaves in its data register.
inline constexpr uint32_t SERIAL_IDLE_WORD = 0x5555AAAA;

// Cable pipes.
inline constexpr int PIPE_MSG = 0;  // host writes messages
inline constexpr int PIPE_IN = 1;   // host reads words, replies, register values
inline constexpr int PIPE_OUT = 2;  // host writes words for the target

// First byte of each cable message on PIPE_MSG.
inline constexpr uint8_t MSG_COMMAND = 0x00;
inline constexpr uint8_t MSG_READ = 0x01;
inline constexpr uint8_t MSG_WRITE = 0x02;
inline constexpr uint8_t MSG_REGISTER = 0x03;
inline constexpr uint8_t MSG_COMMAND_WORDS = 0x04;    // second byte of MSG_COMMAND
inline constexpr uint8_t MSG_REGISTER_WRITE = 0x80;   // added to the index for a write
inline constexpr uint8_t MSG_READ_LONG_BYTE3 = 0x07;  // bytes 3 and 4 of the long read
inline constexpr uint8_t MSG_READ_LONG_BYTE4 = 0x00;
inline constexpr unsigned MSG_COMMAND_SIZE = 18;
inline constexpr unsigned MSG_READ_SIZE = 3;
inline constexpr unsigned MSG_READ_LONG_SIZE = 64;
inline constexpr unsigned MSG_WRITE_SIZE = 3;
inline constexpr unsigned MSG_REGISTER_READ_SIZE = 2;
inline constexpr unsigned MSG_REGISTER_WRITE_SIZE = 6;
inline constexpr uint32_t MSG_MAX_WORDS = 65535;  // a 16-bit word count
inline constexpr unsigned CABLE_REGISTER_COUNT = 128;

// The pipes' set-up control code (device type 0x22, function 2, buffered, any access).
inline constexpr uint32_t IOCTL_PIPE_SETUP = 0x00220008;

// Cable registers.
inline constexpr uint8_t REG_STATUS = 0;
inline constexpr uint8_t REG_RESIDENT = 1;
inline constexpr uint8_t REG_SYNC = 2;
inline constexpr uint8_t REG_SAVE_TYPE = 3;
inline constexpr uint8_t REG_ROM_KIND = 4;
inline constexpr uint8_t REG_ROM_SIZE = 5;
inline constexpr uint8_t REG_BLOCK_SIZE = 6;

// Bits and values of REG_STATUS.
inline constexpr uint32_t STATUS_ALIVE = 0x1;  // a loaded program runs
inline constexpr uint32_t STATUS_HOLD = 0x4;   // the target has no word ready (no transfer armed)
inline constexpr uint32_t STATUS_READY = 3;    // waits to be booted, after a resynchronisation

// Host I/O request words of a loaded program.
inline constexpr uint32_t REQ_PRINT = HOSTIO_REQ_PRINT;
inline constexpr uint32_t REQ_OPEN = HOSTIO_REQ_OPEN;
inline constexpr uint32_t REQ_CLOSE = HOSTIO_REQ_CLOSE;
inline constexpr uint32_t REQ_READ = HOSTIO_REQ_READ;
inline constexpr uint32_t REQ_WRITE = HOSTIO_REQ_WRITE;
inline constexpr uint32_t REQ_SEEK = HOSTIO_REQ_SEEK;
inline constexpr uint32_t REQ_NOP = 0x5555AAAA;

// Save memory type codes (the reply of CMD_DETECT_SAVE).
enum SaveType : uint32_t {
  SAVE_NONE = 0,
  SAVE_SRAM256K = 1,
  SAVE_SRAM_BANKED = 2,  // "SRAM2M", or "SRAM8M" when cart_flags is 2
  SAVE_FLASH512K = 3,
  SAVE_EEP4K = 4,
  SAVE_EEP64K = 5,
  SAVE_FLASH1M = 6,
  SAVE_FLASH8M = 7,
};

// ROM kind codes (word 0 of the CMD_IDENTIFY reply).
enum RomKind : uint32_t {
  ROM_NONE = 0,
  ROM_MASK = 1,
  FLASH_BUFFERED = 2,
  FLASH_BUFFERED_PAIR = 3,
  FLASH_TOP_BOOT = 4,
  FLASH_JEDEC_1M = 5,
  FLASH_JEDEC_2M = 6,
  FLASH_BOTTOM_BOOT = 7,
  FLASH_BOOT_PAIR = 8,
  FLASH_PAGE_PAIR = 9,
};

// Word 0 of the CMD_ROM_WRITE_REPORT reply.
enum RomFault : uint32_t {
  ROM_FAULT_NONE = 0,
  // Plus the Intel-style status register as the chip reported it: bit 1 block
  // locked, 3 programming voltage low, 4 program error, 5 erase error.
  ROM_FAULT_STATUS = 0x100,
  ROM_FAULT_TIMED_OUT = 0x200,    // a JEDEC-style chip set its time-out bit
  ROM_FAULT_NEVER_READY = 0x300,  // the chip did not report ready within the poll bound
  // The chip reported the operation done, but the flash read back in read
  // mode differs from what was programmed; the offset is the first halfword
  // that differs.
  ROM_FAULT_VERIFY = 0x400,
};
inline constexpr uint32_t ROM_FAULT_KIND_MASK = 0xFF00;

}  // namespace tethra
