// Every wait of the tool goes through sleep_ms, so that tests can make the
// waits free (and record them) while the binaries keep the real ones.
#pragma once

namespace slotio {

using SleepFunction = void (*)(unsigned milliseconds);

void sleep_ms(unsigned milliseconds);

// Replaces the sleep; returns the one it replaced. The default really sleeps.
SleepFunction set_sleep_function(SleepFunction function);

// The platform's own sleep (host/platform/real_sleep.cpp).
void real_sleep(unsigned milliseconds);

}  // namespace slotio
