// How a run ends early: the code that finds the reason throws, the driver's
// top level catches and returns the status. The binary's main() returns it, so
// the process exits exactly as if the finder had called exit(), while tests can
// run the driver in-process and look at the status.
#pragma once

namespace slotio {

struct RunEnd {
  int status;
  // Printed by the driver when not null; null when the finder printed already.
  const char* message;
};

[[noreturn]] inline void end_run(int status) { throw RunEnd{status, nullptr}; }

}  // namespace slotio
