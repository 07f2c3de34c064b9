// What went wrong first in the current erase or programming command, kept
// for CMD_ROM_WRITE_REPORT. Every poll of the chips reads their status anyway;
// this is where a failure it shows is noted. Once one is, the command programs
// and erases nothing more (it still takes in all its data).
#pragma once

#include <stdint.h>

#include "tethra_protocol.h"

namespace target {

extern uint32_t rom_fault;         // a tethra::RomFault
extern uint32_t rom_fault_offset;  // ROM byte offset of the operation that failed

// At the start of every erase and programming command.
void clear_rom_fault();
// Keeps only the first. `address`: the bus address the operation addressed,
// in the selected bank.
void note_rom_fault(uint32_t fault, uintptr_t address);
inline bool rom_failed() { return rom_fault != tethra::ROM_FAULT_NONE; }

// A chip that did not get ready in time ignored the read-mode command after
// the failed operation, and once it is done it reads status. The ROM reads
// call this first: while the last erase or programming command stands failed
// so, the chips where it failed are given read mode again.
void return_unready_chips_to_read_mode();

// Checks the Intel-style status a completed operation at `address` left: not
// ready (the poll ran out) or an error bit is a failure. True when it is none.
bool intel_status_ok(uint16_t status, uintptr_t address);

}  // namespace target
