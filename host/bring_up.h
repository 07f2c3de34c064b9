// Bringing the target up: the cable open and in step, and the target ready
// to be booted (identification.h goes on from there).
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

// The resynchronisation and the wait for the ready status, as the cold path
// of target_bring_up does them.
void restart_target(Transport& cable, std::ostream& out);

}  // namespace slotio
