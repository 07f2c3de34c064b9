// How a run ends early. The code that finds the reason calls end_run() with
// the message; the driver's top level catches the RunEnd, prints the message
// and returns -1. The binary's main() returns that, so the process exits
// exactly as if the finder had printed and called exit(-1), while tests can run
// the driver in-process and look at the status and the output.
#pragma once

#include <string>
#include <utility>

namespace slotio {

// The exit status of every error the tool reports.
inline constexpr int RUN_FAILED = -1;

struct RunEnd {
  std::string message;  // the whole text to print, line breaks included
};

// The one way to end a run with a message and RUN_FAILED. Nothing is printed
// until the driver catches it, so the finder prints nothing of its own first.
[[noreturn]] inline void end_run(std::string message) { throw RunEnd{std::move(message)}; }

}  // namespace slotio
