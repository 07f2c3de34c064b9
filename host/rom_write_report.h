// Whether the chips said the last erase or programming command worked.
#pragma once

#include "run_context.h"
#include "transport.h"

namespace slotio {

// Asks the monitor how its last CMD_ERASE_BLOCK or CMD_PROGRAM_ROM went
// (CMD_ROM_WRITE_REPORT); a failure ends the run with one line naming the
// operation and the first ROM offset that failed. The monitor is in step once
// the report is in, whatever it says.
void end_run_if_rom_write_failed(Transport& cable, RunContext& run, const char* operation_name);

}  // namespace slotio
