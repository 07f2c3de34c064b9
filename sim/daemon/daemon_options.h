// tethra-sim's command line:
//   tethra-sim start [--dir DIR] [--rom KIND] [--rom-file FILE] [--save KIND] [--save-file FILE] [--mapper]
//                    [--trace FILE] [--time-scale X] [--strict] [--foreground]
//   tethra-sim stop | status | sync | power-cycle | screenshot FILE.png | inject FAULT...   [--dir DIR]
#pragma once

#include <string>
#include <vector>

namespace tethrasim {

struct StartOptions {
  std::string rom;  // empty: the default cartridge
  std::string rom_file;
  std::string save;
  std::string save_file;
  bool mapper = false;
  std::string trace;
  bool foreground = false;
  double time_scale = 1.0;
  bool strict = false;  // misaligned halfword and word accesses stop the target
};

struct DaemonCommand {
  std::string verb;               // start, stop, status, sync, power-cycle, screenshot, inject
  std::vector<std::string> args;  // screenshot: the file; inject: the faults and their values
  std::string dir;                // the socket directory (already defaulted)
  StartOptions start;
};

bool parse_daemon_command(int argc, const char* const* argv, DaemonCommand& command, std::string& error);

extern const char* const DAEMON_USAGE;

}  // namespace tethrasim
