#pragma once

#include <stdint.h>

namespace target {

// Resets RAM and registers by the bits of reset_flags through the firmware,
// then restarts the target from where the restart source flag says. The
// stack pointer is set to 0x03007F00 first. Never returns.
extern "C" [[noreturn]] void firmware_restart(uint32_t reset_flags);

}  // namespace target
