// Bringing the target up: the cable open and in step, the monitor (or the
// user's program) running, and what cartridge is plugged in.
#pragma once

#include <ostream>

#include "run_context.h"
#include "transport.h"

namespace slotio {

// A run that finds no cable prints "Error can't found Tethra USB !!." and ends.
// After a resynchronisation, the wait for the target's ready status does not
// give up (the target may be waiting for its power switch), but says once,
// after READY_NOTICE_READS reads, what it is waiting for.
inline constexpr unsigned READY_NOTICE_READS = 25;  // 5 s of 200 ms waits
// Stale words dropped before the resynchronisation gives up: one whole run of
// an interrupted read message (65,535 words) and the sync register's reply.
inline constexpr unsigned RESYNC_DROP_LIMIT = 65536;

// Opens the cable (once per process) and, unless the monitor is resident,
// resynchronises it and waits until the target waits to be booted.
void target_bring_up(Transport& cable, RunContext& run, std::ostream& out);

// Right after target_bring_up: either takes the cached identification from the
// cable's registers, or uploads the image in the transfer buffer and (for an
// operation) identifies the cartridge and caches the result. For an operation
// it then reads the cartridge flags, marks the monitor resident, fills the save
// size and chunk, and prints the ROM size and save type lines.
void run_identification(Transport& cable, RunContext& run, std::ostream& out);

}  // namespace slotio
