// Whether the cartridge can be written, and whether the last erase or
// programming command did what it was sent for.
#pragma once

#include <cstdint>

#include "run_context.h"
#include "transport.h"

namespace slotio {

// A mask ROM, or no ROM, has no erase block (block size 0): nothing there can
// be erased or programmed. Ends the run before anything is sent.
void refuse_without_flash(const RunContext& run, const char* operation_name);

// Asks the monitor how its last CMD_ERASE_BLOCK went (CMD_ROM_WRITE_REPORT);
// a failure ends the run with one line naming the operation and the first ROM
// offset that failed. The monitor is in step once the report is in, whatever
// it says, unless the report is one that no monitor of this build sends.
void end_run_if_rom_write_failed(Transport& cable, RunContext& run, const char* operation_name);

// The same after the data of a CMD_PROGRAM_ROM of `length` bytes at `start`,
// whose bytes on the link had zlib's CRC `data_crc`: first whether the data
// arrived as sent (CMD_TRANSFER_CRC), then the report. The line of a failure
// names its likely cause where the write's start tells it.
void end_run_if_rom_program_failed(Transport& cable, RunContext& run, const char* operation_name, std::uint32_t start,
                                   std::uint32_t data_crc);

}  // namespace slotio
