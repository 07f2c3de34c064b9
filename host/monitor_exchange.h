// What REG_RESIDENT promises the next run: DONE_WORD there means that the
// monitor waits for a command record and that pipe 1 holds nothing a run left
// unread, and nothing else. So the bring-up clears it before it talks to a
// resident monitor, an operation marks the span of its exchanges, and the
// driver writes DONE_WORD again only when the run ended with the monitor in
// step. A run that dies in between (a kill, a broken pipe, a cable pulled)
// leaves it clear, and the next run takes the cold path instead of sending
// its command words into the middle of a write.
#pragma once

#include "run_context.h"
#include "transport.h"

namespace slotio {

// Before the first message of an exchange with the monitor.
inline void exchange_begins(RunContext& run) { run.monitor_in_step = false; }
// Once the monitor has answered the last message sent and waits for a record.
inline void exchange_ends_in_step(RunContext& run) { run.monitor_in_step = true; }

// At the end of an operation's run, whether it finished or failed: DONE_WORD
// into REG_RESIDENT when the monitor was left in step. A cable that fails this
// write leaves the mark clear, which only costs the next run an upload.
void mark_resident_if_in_step(Transport& cable, const RunContext& run);

}  // namespace slotio
