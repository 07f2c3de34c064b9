/*
 * Forwards waits through one process-wide function pointer, which must not be null because
 * sleep_ms calls it unchecked.
 */
#include "pause.h"

namespace slotio {

namespace {
SleepFunction current_sleep = real_sleep;
}

void sleep_ms(unsigned milliseconds) { current_sleep(milliseconds); }

SleepFunction set_sleep_function(SleepFunction function) {
  const SleepFunction previous = current_sleep;
  current_sleep = function;
  return previous;
}

}  // namespace slotio
