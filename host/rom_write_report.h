// What the ROM operations check besides the data: offsets and lengths that
// have no meaning, and whether the chips said the last erase or programming
// command worked.
#pragma once

#include "run_context.h"
#include "transport.h"

namespace slotio {

// Offsets and lengths are signed 32-bit byte counts: a given one of
// 0x80000000 or more ends the run with a message.
void refuse_offsets_out_of_range(const RunContext& run);

// Asks the monitor how its last CMD_ERASE_BLOCK or CMD_PROGRAM_ROM went
// (CMD_ROM_WRITE_REPORT); a failure ends the run with one line naming the
// operation and the first ROM offset that failed.
void end_run_if_rom_write_failed(Transport& cable, const char* operation_name);

}  // namespace slotio
