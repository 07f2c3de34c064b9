// SR and SW: save memory into a file and a file into save memory, one command
// per chunk of the save type (RunContext::save_chunk).
#pragma once

#include <ostream>

#include "run_context.h"
#include "transport.h"

namespace slotio {

// The file is replaced only once every chunk has arrived (RunContext::output).
void save_read(Transport& cable, RunContext& run, std::ostream& out);

// Every chunk waits for the monitor's acknowledgement; one that says the chunk
// was not written ends the run there, naming the save offset.
void save_write(Transport& cable, RunContext& run, std::ostream& out);

}  // namespace slotio
