#include "daemon_options.h"

#include <cmath>
#include <cstdlib>

#include "machine/keypad.h"
#include "posix/cable_socket_dir.h"

namespace tethrasim {

const char* const DAEMON_USAGE =
    "usage: tethra-sim start [--dir DIR] [--rom KIND] [--rom-file FILE] [--save KIND] [--save-file FILE] [--mapper]\n"
    "                        [--trace FILE] [--time-scale X] [--strict] [--foreground]\n"
    "       tethra-sim stop | status | sync | power-cycle | boot-cartridge | screenshot FILE.png | inject FAULT...\n"
    "                  | keys [KEY...] [--dir DIR]\n"
    "faults: stray-bytes N | chip-never-ready | chip-ready | drop-connection | lock-block OFFSET\n"
    "keys (held from then on; none, or no key, releases all): A B SELECT START RIGHT LEFT UP DOWN R L\n";

namespace {

bool known_verb(const std::string& v) {
  return v == "start" || v == "stop" || v == "status" || v == "sync" || v == "power-cycle" || v == "boot-cartridge" ||
         v == "screenshot" || v == "inject" || v == "keys";
}

}  // namespace

bool parse_daemon_command(int argc, const char* const* argv, DaemonCommand& command, std::string& error) {
  command = DaemonCommand{};
  if (argc < 2) {
    error = "no command given";
    return false;
  }
  command.verb = argv[1];
  if (!known_verb(command.verb)) {
    error = "unknown command '" + command.verb + "'";
    return false;
  }
  const bool start = command.verb == "start";
  StartOptions& s = command.start;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) {
        error = a + " needs a value";
        return false;
      }
      into = argv[++i];
      return true;
    };
    if (a == "--dir") {
      if (!value(command.dir)) return false;
      if (command.dir.empty()) {
        error = "--dir needs a directory";
        return false;
      }
      continue;
    }
    if (a.rfind("--", 0) == 0 && !start) {
      error = "unknown option " + a + " for " + command.verb;
      return false;
    }
    if (a == "--rom") {
      if (!value(s.rom)) return false;
    } else if (a == "--rom-file") {
      if (!value(s.rom_file)) return false;
    } else if (a == "--save") {
      if (!value(s.save)) return false;
    } else if (a == "--save-file") {
      if (!value(s.save_file)) return false;
    } else if (a == "--trace") {
      if (!value(s.trace)) return false;
    } else if (a == "--mapper") {
      s.mapper = true;
    } else if (a == "--foreground") {
      s.foreground = true;
    } else if (a == "--strict") {
      s.strict = true;
    } else if (a == "--time-scale") {
      std::string text;
      if (!value(text)) return false;
      char* end = nullptr;
      s.time_scale = std::strtod(text.c_str(), &end);
      if (text.empty() || *end != '\0' || !std::isfinite(s.time_scale) || s.time_scale < 0) {
        error = "--time-scale needs a number of 0 or more, not '" + text + "'";
        return false;
      }
    } else if (a.rfind("--", 0) == 0) {
      error = "unknown option " + a;
      return false;
    } else if (start) {
      error = "unexpected argument '" + a + "'";
      return false;
    } else {
      command.args.push_back(a);
    }
  }
  const std::string& v = command.verb;
  if (v == "screenshot" && command.args.size() != 1) {
    error = "screenshot takes one file name";
    return false;
  }
  if (v == "inject" && command.args.empty()) {
    error = "inject needs a fault";
    return false;
  }
  uint16_t keys = 0;
  if (v == "keys" && !parse_key_names(command.args, keys, error)) return false;
  if (v != "screenshot" && v != "inject" && v != "keys" && !command.args.empty()) {
    error = v + " takes no argument '" + command.args.front() + "'";
    return false;
  }
  if (command.dir.empty()) command.dir = tethra::cable_socket_dir();
  return true;
}

}  // namespace tethrasim
