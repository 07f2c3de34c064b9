/*
 * Turns the command line into a DaemonCommand: a verb, the directory, and either the options of
 * start or a list of plain arguments. Tables hold the verbs with their argument counts and the
 * options with the fields they set, and the parser looks words up in them. Options are handled as
 * they are met; the argument count and content are judged after the last word, so --dir may stand
 * before or after the arguments. The first mistake ends the parse with a one-line error.
 */
#include "daemon_options.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "machine/keypad.h"
#include "posix/cable_socket_dir.h"

namespace tethrasim {

// Written by hand: a new row in the tables below does not show up here by itself.
const char* const DAEMON_USAGE =
    "usage: tethra-sim start [--dir DIR] [--rom KIND] [--rom-file FILE] [--save KIND] [--save-file FILE] [--mapper]\n"
    "                        [--trace FILE] [--time-scale X] [--strict] [--foreground]\n"
    "       tethra-sim stop | status | sync | power-cycle | boot-cartridge | screenshot FILE.png | inject FAULT...\n"
    "                  | keys [KEY...] [--dir DIR]\n"
    "faults: stray-bytes N | chip-never-ready | chip-ready | drop-connection | lock-block OFFSET\n"
    "        | weak-bits [save] OFFSET | link-noise WAY at N [mask M] | link-noise WAY rate R [mask M]\n"
    "        | link-noise off      (WAY: to-target, to-host or both)\n"
    "keys (held from then on; none, or no key, releases all): A B SELECT START RIGHT LEFT UP DOWN R L\n";

namespace {

// What each command takes besides --dir: start its options, screenshot one
// file, inject one fault or more, keys any number of key names, the others
// nothing.
struct VerbRule {
  const char* verb;
  // Both limits are inclusive.
  std::size_t least_arguments;
  std::size_t most_arguments;
  const char* wrong_count;  // the error when the count is outside them; null: "takes no argument"
  // Checks the arguments themselves; null: any will do.
  bool (*check)(const std::vector<std::string>& args, std::string& error) = nullptr;
};

// The largest size_t, so no argument count exceeds it.
constexpr std::size_t ANY = static_cast<std::size_t>(-1);

// Parses the names only to learn whether they are valid and drops the resulting mask; the daemon
// parses them again when it gets the command.
bool known_key_names(const std::vector<std::string>& args, std::string& error) {
  uint16_t keys = 0;
  return parse_key_names(args, keys, error);
}

// start has 0 arguments because its options go to StartOptions and a bare word is refused in
// parse_daemon_command.
constexpr VerbRule VERBS[] = {
    {"start", 0, 0, nullptr},
    {"stop", 0, 0, nullptr},
    {"status", 0, 0, nullptr},
    {"sync", 0, 0, nullptr},
    {"power-cycle", 0, 0, nullptr},
    {"boot-cartridge", 0, 0, nullptr},
    {"screenshot", 1, 1, "screenshot takes one file name"},
    {"inject", 1, ANY, "inject needs a fault"},
    {"keys", 0, ANY, nullptr, known_key_names},
};

// The options of start that take a value as it is, and those that are a switch.
struct TextOption {
  const char* name;
  // A pointer to the member that takes the value, so a further text option needs only a row in
  // TEXT_OPTIONS to be parsed.
  std::string StartOptions::*field;
};
constexpr TextOption TEXT_OPTIONS[] = {
    {"--rom", &StartOptions::rom},     {"--rom-file", &StartOptions::rom_file},
    {"--save", &StartOptions::save},   {"--save-file", &StartOptions::save_file},
    {"--trace", &StartOptions::trace},
};
struct SwitchOption {
  const char* name;
  bool StartOptions::*field;
};
constexpr SwitchOption SWITCH_OPTIONS[] = {
    {"--mapper", &StartOptions::mapper},
    {"--foreground", &StartOptions::foreground},
    {"--strict", &StartOptions::strict},
};

const VerbRule* verb_rule(const std::string& v) {
  for (const VerbRule& rule : VERBS)
    if (v == rule.verb) return &rule;
  return nullptr;
}

// The whole word must be a number, so "2x" fails. strtod also accepts "inf" and "nan", which the
// finite test turns away; 0 is allowed. scale is overwritten even when the text is refused.
bool parse_time_scale(const std::string& text, double& scale, std::string& error) {
  char* end = nullptr;
  scale = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(scale) || scale < 0) {
    error = "--time-scale needs a number of 0 or more, not '" + text + "'";
    return false;
  }
  return true;
}

// One option of start at argv[i], with its value if it takes one (i moves
// past it). False with `error` when it is unknown or its value is missing.
bool parse_start_option(int argc, const char* const* argv, int& i, StartOptions& s, std::string& error) {
  const std::string a = argv[i];
  for (const SwitchOption& option : SWITCH_OPTIONS) {
    if (a != option.name) continue;
    s.*option.field = true;
    return true;
  }
  // Settled before a value is looked for, so an unknown last option is reported as unknown and not
  // as lacking a value.
  const bool takes_value = a == "--time-scale" || std::any_of(std::begin(TEXT_OPTIONS), std::end(TEXT_OPTIONS),
                                                              [&](const TextOption& o) { return a == o.name; });
  if (!takes_value) {
    error = "unknown option " + a;
    return false;
  }
  if (i + 1 >= argc) {
    error = a + " needs a value";
    return false;
  }
  // The next word is the value whatever it looks like: "--rom --mapper" sets rom to "--mapper". An
  // option given twice keeps the later value.
  const std::string value = argv[++i];
  if (a == "--time-scale") return parse_time_scale(value, s.time_scale, error);
  for (const TextOption& option : TEXT_OPTIONS)
    if (a == option.name) s.*option.field = value;
  return true;
}

bool arguments_fit(const VerbRule& rule, const std::vector<std::string>& args, std::string& error) {
  if (args.size() < rule.least_arguments || args.size() > rule.most_arguments) {
    // args.front() needs at least one argument. That holds because the rows without wrong_count
    // have a minimum of 0, so they can only fail by having too many; a new row with a higher
    // minimum needs its own text.
    error = rule.wrong_count != nullptr ? rule.wrong_count
                                        : std::string(rule.verb) + " takes no argument '" + args.front() + "'";
    return false;
  }
  return rule.check == nullptr || rule.check(args, error);
}

}  // namespace

// On failure command may be partly filled, so it is meant for use only after true.
bool parse_daemon_command(int argc, const char* const* argv, DaemonCommand& command, std::string& error) {
  command = DaemonCommand{};
  if (argc < 2) {
    error = "no command given";
    return false;
  }
  command.verb = argv[1];
  const VerbRule* rule = verb_rule(command.verb);
  if (rule == nullptr) {
    error = "unknown command '" + command.verb + "'";
    return false;
  }
  const bool start = command.verb == "start";
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--dir") {
      if (i + 1 >= argc) {
        error = a + " needs a value";
        return false;
      }
      command.dir = argv[++i];
      // An empty directory is refused here because an empty dir afterwards means that none was
      // given.
      if (command.dir.empty()) {
        error = "--dir needs a directory";
        return false;
      }
    } else if (a.rfind("--", 0) == 0) {
      // Options other than --dir belong to start alone.
      if (!start) {
        error = "unknown option " + a + " for " + command.verb;
        return false;
      }
      if (!parse_start_option(argc, argv, i, command.start, error)) return false;
    } else if (start) {
      error = "unexpected argument '" + a + "'";
      return false;
    } else {
      command.args.push_back(a);
    }
  }
  if (!arguments_fit(*rule, command.args, error)) return false;
  // Filled in last, so the default directory is looked up only for a command that is otherwise
  // valid.
  if (command.dir.empty()) command.dir = tethra::cable_socket_dir();
  return true;
}

}  // namespace tethrasim
