// The one place where a brought-up run passes to its operation.
#pragma once

#include <ostream>

#include "run_context.h"
#include "transport.h"

namespace slotio {

// Runs the operation of `run` (or the host I/O service for program load).
// Returns when it finished; the driver then closes the file and exits with 0.
void hand_over(Transport& cable, RunContext& run, std::ostream& out);

}  // namespace slotio
