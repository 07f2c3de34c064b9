// Offsets and lengths from the command line are signed 32-bit byte counts all
// the way down to the cable.
#pragma once

#include "run_context.h"

namespace slotio {

// A given offset or length of 0x80000000 or more ends the run with a message;
// -1 is an absent one and takes the operation's default.
void refuse_offsets_out_of_range(const RunContext& run);

}  // namespace slotio
