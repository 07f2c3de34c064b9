#pragma once

namespace target {

// The monitor's main routine: sets up the cartridge bus and the serial port,
// then serves one command record after another. Never returns.
extern "C" [[noreturn]] void command_loop();

}  // namespace target
