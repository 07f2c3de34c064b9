// After the bring-up: the monitor (or the user's program) running, and what
// cartridge is plugged in.
#pragma once

#include <ostream>

#include "run_context.h"
#include "transport.h"

namespace slotio {

// How long the resident monitor may take to answer CMD_CART_FLAGS. It answers
// at once when it waits for a command; one that does not answer in this time
// was left in the middle of a command by a run that ended early. (Far more
// than a reply takes, even on a loaded machine: the slowest chip step the
// monitor may still be finishing, a block erase, takes up to 5 s.)
inline constexpr unsigned RESIDENT_REPLY_MS = 5000;

// Right after target_bring_up: either takes the cached identification from the
// cable's registers, or uploads the image in the transfer buffer and (for an
// operation) identifies the cartridge and caches the result. For an operation
// it then reads the cartridge flags, fills the save size and chunk, and prints
// the ROM size and save type lines. REG_RESIDENT is clear from here until the
// operation has ended in step (monitor_exchange.h): the resident path clears
// it before it talks to the monitor.
//
// The resident path does not trust the cable blindly: cached values that no
// identification reports, or a CMD_CART_FLAGS reply that does not come within
// RESIDENT_REPLY_MS or cannot be, mean that a run ended early left the pipes
// or the monitor out of step. The cable is then reopened and the target
// restarted, and the run goes on as on the cold path.
void run_identification(Transport& cable, RunContext& run, std::ostream& out);

}  // namespace slotio
