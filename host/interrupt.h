// Ctrl+C (SIGINT, SIGTERM or SIGHUP on Linux, and SIGPIPE and SIGXFSZ, which a
// write to a closed pipe or past the file size limit raises; the console
// control events on Windows) ends a run at any moment. The handler removes the output file in
// progress, so the user's file stays as it was; tells the cable that the
// monitor is no longer resident, since the run may have left it in the middle
// of a command; prints one line; and ends the process with -1.
#pragma once

namespace slotio {

// The line the handler prints (after a line break when a line was open), on
// standard output, or on standard error when standard output is closed.
inline constexpr const char INTERRUPTED_LINE[] = "Run interrupted.\n";

// The platform's part: installs the handler (host/platform/interrupt_*.cpp).
void install_interrupt_handler();

}  // namespace slotio
