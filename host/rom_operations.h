// The four operations on the cartridge ROM: FR reads it into a file, FW writes
// a file into the flash ROM, FA appends a file behind the flash's used data,
// FE erases the whole flash ROM. The monitor does the work on the cartridge;
// these choose offsets, lengths and chunks, and print the progress.
#pragma once

#include <ostream>

#include "run_context.h"
#include "transport.h"

namespace slotio {

void run_flash_read(Transport& cable, RunContext& run, std::ostream& out);
void run_flash_write(Transport& cable, RunContext& run, std::ostream& out);
void run_flash_append(Transport& cable, RunContext& run, std::ostream& out);
void run_flash_erase(Transport& cable, RunContext& run, std::ostream& out);

}  // namespace slotio
