// The control socket: one command line per connection, read and answered
// from the event loop, so a slow or silent control client never holds the
// cable up.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "daemon_server.h"
#include "machine/keypad.h"
#include "unix_socket.h"

namespace tethrasim {

namespace {

std::string hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

const char* const REGISTER_NAMES[7] = {"status", "resident", "sync", "save type", "rom kind", "rom size", "block size"};

// Gives 0 when the kernel does not tell the peer; client_path takes that as an unknown directory.
pid_t peer_pid(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 ? peer.pid : 0;
}

// A relative path names a file in the client's directory, not in the
// daemon's (which is /).
bool client_path(const std::string& path, pid_t pid, std::string& absolute, std::string& error) {
  if (!path.empty() && path[0] == '/') {
    absolute = path;
    return true;
  }
  char cwd[PATH_MAX];
  const std::string link = "/proc/" + std::to_string(pid) + "/cwd";
  // readlink adds no terminator, so one byte of the buffer is held back for it.
  const ssize_t n = pid > 0 ? readlink(link.c_str(), cwd, sizeof cwd - 1) : -1;
  if (n <= 0) {
    error = "cannot tell which directory the relative path " + path + " is in; give an absolute path";
    return false;
  }
  cwd[n] = '\0';
  absolute = std::string(cwd) + "/" + path;
  return true;
}

}  // namespace

void DaemonServer::accept_control() {
  const int fd = accept_own_user(control_fd_, "control");
  if (fd < 0) return;
  // The pid is taken at once, because a later screenshot command needs it to resolve a relative
  // path.
  ControlClient c;
  c.fd = fd;
  c.pid = peer_pid(fd);
  c.deadline = std::chrono::steady_clock::now() + CONTROL_DEADLINE;
  controls_.push_back(std::move(c));
}

// Runs in steps over several calls: it collects the line, has it answered once, then sends the
// reply. When the socket would block it returns, and the next call resumes from line, answered and
// reply_sent in the client. The descriptor must be non-blocking, or a silent client would hold the
// loop here.
void DaemonServer::serve_control(ControlClient& c) {
  if (!c.answered) {
    char buf[512];
    for (;;) {
      const ssize_t got = recv(c.fd, buf, sizeof buf, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (got <= 0) break;  // the end of what it sends: its line as it stands
      c.line.append(buf, static_cast<std::size_t>(got));
      const auto eol = c.line.find('\n');
      if (eol != std::string::npos) {
        // What follows the first newline is dropped: a connection carries one command.
        c.line.resize(eol);
        break;
      }
      // Tested while no newline has come, so a client that sends without end cannot grow the line
      // past the limit by more than one buffer of 512 bytes.
      if (c.line.size() > CONTROL_LINE_MAX) {
        c.reply = "error a command line is at most " + std::to_string(CONTROL_LINE_MAX) + " bytes\n";
        c.answered = true;
        break;
      }
    }
    if (!c.answered) answer_control(c);
  }
  if (!c.answered) return;
  while (c.reply_sent < c.reply.size()) {
    // MSG_NOSIGNAL turns a client that has gone away into an error here instead of a SIGPIPE that
    // would end the daemon.
    const ssize_t n = send(c.fd, c.reply.data() + c.reply_sent, c.reply.size() - c.reply_sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) break;
    c.reply_sent += static_cast<std::size_t>(n);
  }
  // Reached once the reply is sent or can no longer be sent, so a stopping client gets its answer
  // before the sockets go.
  if (c.stop_after) {
    // The connection is left open until the process ends: the caller waits
    // for its end, and then finds neither the daemon nor its sockets.
    remove_sockets();
    stopping_ = true;
    log_("stopping");
    return;
  }
  close(c.fd);
  c.fd = -1;
}

// Runs the command to its end before anything is sent. Setting answered keeps serve_control from
// running it a second time when the reply goes out in pieces.
void DaemonServer::answer_control(ControlClient& c) {
  bool stop = false;
  c.reply = control_reply(c, stop);
  c.stop_after = stop;
  c.answered = true;
}

std::string DaemonServer::status_text() const {
  std::ostringstream s;
  Simulator& sim = sim_;
  // The bound 6 matches the seven entries of REGISTER_NAMES; the two must change together. The
  // cast makes the index print as a number and not as a character.
  for (uint8_t i = 0; i <= 6; ++i)
    s << "register " << int(i) << " (" << REGISTER_NAMES[i] << "): " << hex(sim.read_register(i)) << "\n";
  s << "target: " << sim.target_state() << "\n";
  s << "cartridge: " << sim.cartridge().description() << "\n";
  s << "pipe 1: " << sim.cable().pipe1_size() << " bytes waiting\n";
  s << "client: " << (client_.fd >= 0 ? "connected" : "none") << "\n";
  s << "keys held: " << key_names(sim.machine().keys_held()) << "\n";
  // The cartridge clock: the target's time at 16.78 MHz since the daemon started.
  const uint64_t cycles = sim.cartridge().clock().now();
  // 16777216 cycles make one second, so 33554432 cycles print as 2 s.
  s << "virtual time: " << cycles << " cycles (" << static_cast<double>(cycles) / 16777216.0 << " s)\n";
  return s.str();
}

bool DaemonServer::write_back(std::string& error) { return sim_.cartridge().sync(error, dir_); }

// Works in two passes: the first turns the words into a list of Fault records, the second applies
// them in the order given. If the simulator refuses one in the second pass, the run ends there
// with the earlier faults already in force.
std::string DaemonServer::inject_faults(const std::vector<std::string>& faults) {
  // Every fault is read before any is injected: a bad word changes nothing.
  struct Fault {
    std::string name;
    std::size_t count = 0;  // stray-bytes
    uint32_t offset = 0;    // lock-block, weak-bits
    bool save = false;      // weak-bits in the flash save
    // link-noise: both directions, one, or none (off); the Nth word or a rate.
    bool to_target = false, to_host = false;
    uint64_t nth = 0;
    double rate = 0;
    uint32_t mask = 1;
  };
  // Reads the word after i and moves i onto it. Base 0 accepts decimal, 0x hex and octal with a
  // leading 0. A leading minus is refused because strtoull would wrap it to a huge value, and the
  // whole word must be used up, so "12x" fails.
  const auto number = [&](std::size_t& i, unsigned long long& value) {
    if (i + 1 >= faults.size()) return false;
    char* end = nullptr;
    const std::string& word = faults[++i];
    value = std::strtoull(word.c_str(), &end, 0);
    return !word.empty() && word[0] != '-' && *end == '\0';
  };
  std::vector<Fault> todo;
  for (std::size_t i = 0; i < faults.size(); ++i) {
    Fault f{faults[i]};
    // For example "link-noise both at 100 mask 0xFF" sets both directions, nth 100 and mask 0xFF.
    // Without a mask the default of 1 damages the lowest bit alone.
    if (f.name == "link-noise") {
      const std::string way = i + 1 < faults.size() ? faults[++i] : "";
      f.to_target = way == "to-target" || way == "both";
      f.to_host = way == "to-host" || way == "both";
      // "off" leaves both directions false, which the second pass reads as the order to clear the
      // noise.
      if (way != "off") {
        const std::string how = i + 1 < faults.size() ? faults[++i] : "";
        unsigned long long value = 0;
        if ((!f.to_target && !f.to_host) || (how != "at" && how != "rate"))
          return "error link-noise needs to-target, to-host or both, then at N or rate R (or link-noise off)\n";
        if (how == "at") {
          if (!number(i, value) || value == 0) return "error link-noise at needs a word count of 1 or more\n";
          f.nth = value;
        } else {
          char* end = nullptr;
          f.rate = i + 1 < faults.size() ? std::strtod(faults[++i].c_str(), &end) : -1;
          // A missing word leaves end null. The range is tested in the negated form so that NaN,
          // which strtod accepts, is refused too.
          if (end == nullptr || *end != '\0' || !(f.rate > 0 && f.rate <= 1))
            return "error link-noise rate needs a probability above 0 and at most 1\n";
        }
        // The mask is optional, so the next word is looked at before it is taken; any other word
        // there starts the next fault.
        if (i + 1 < faults.size() && faults[i + 1] == "mask") {
          ++i;
          if (!number(i, value) || value == 0 || value > 0xFFFFFFFFull)
            return "error link-noise mask needs a non-zero 32-bit mask\n";
          f.mask = static_cast<uint32_t>(value);
        }
      }
    } else if (f.name == "weak-bits") {
      // "save" is likewise taken only if it is there; otherwise the word is left to be read as the
      // offset.
      f.save = i + 1 < faults.size() && faults[i + 1] == "save";
      if (f.save) ++i;
      unsigned long long value = 0;
      if (!number(i, value) || value > 0xFFFFFFFFull)
        return "error weak-bits needs a cartridge ROM offset, or save and a save offset\n";
      f.offset = static_cast<uint32_t>(value);
    } else if (f.name == "stray-bytes") {
      long n = -1;
      if (i + 1 < faults.size()) {
        char* end = nullptr;
        n = std::strtol(faults[++i].c_str(), &end, 0);
        if (*end != '\0') n = -1;
      }
      if (n < 0 || n > (1 << 20) || n % 4 != 0)
        return "error stray-bytes needs a count of 0 to 1048576 that is a multiple of 4 (pipe 1 holds whole words)\n";
      f.count = static_cast<std::size_t>(n);
    } else if (f.name == "lock-block") {
      // A lock bit set behind the monitor's back, after it identified the cartridge.
      char* end = nullptr;
      const unsigned long offset = i + 1 < faults.size() ? std::strtoul(faults[++i].c_str(), &end, 0) : 0;
      if (end == nullptr || *end != '\0' || offset > 0xFFFFFFFFul) return "error lock-block needs a cartridge offset\n";
      f.offset = static_cast<uint32_t>(offset);
    } else if (f.name != "chip-never-ready" && f.name != "chip-ready" && f.name != "drop-connection") {
      return "error unknown fault '" + f.name + "'\n";
    }
    todo.push_back(f);
  }
  std::size_t stray = 0;
  // Added up over the whole command, so two stray-bytes faults that fit singly but not together
  // are refused before either is injected.
  for (const Fault& f : todo) stray += f.count;
  // The min keeps the unsigned subtraction from wrapping if the pipe already holds more than the
  // limit; the room is then 0.
  if (stray > Cable::PIPE1_LIMIT - std::min(Cable::PIPE1_LIMIT, sim_.cable().pipe1_size()))
    return "error pipe 1 has no room for " + std::to_string(stray) + " more bytes\n";
  std::string error;
  for (const Fault& f : todo) {
    if (f.name == "lock-block") {
      if (!sim_.lock_rom_block(f.offset, error)) return "error " + error + "\n";
    } else if (f.name == "weak-bits") {
      if (!(f.save ? sim_.wear_save_cell(f.offset, error) : sim_.wear_rom_cell(f.offset, error)))
        return "error " + error + "\n";
    } else if (f.name == "link-noise") {
      LinkNoise& noise = sim_.link_noise();
      if (!f.to_target && !f.to_host) noise.clear();
      for (const LinkDirection d : {LinkDirection::TO_TARGET, LinkDirection::TO_HOST}) {
        if (!(d == LinkDirection::TO_TARGET ? f.to_target : f.to_host)) continue;
        // "at" refuses a count of 0, so a non-zero nth tells it apart from a rate.
        if (f.nth != 0)
          noise.damage_nth(d, f.nth, f.mask);
        else
          noise.damage_at_rate(d, f.rate, f.mask);
      }
    } else if (f.name == "stray-bytes") {
      sim_.inject_stray_bytes(f.count);
    } else if (f.name == "chip-never-ready") {
      sim_.set_chips_never_ready(true);
    } else if (f.name == "chip-ready") {
      sim_.set_chips_never_ready(false);
    } else if (client_.fd >= 0) {
      // Only drop-connection gets this far, since the first pass refused unknown names. A
      // connected client is closed at once.
      close_client("dropped by an injected fault");
    } else {
      // With no client connected, the drop is remembered for a later one.
      drop_next_client_ = true;
    }
    log_("fault injected: " + f.name);
  }
  return "ok\n";
}

// Takes the first word as the verb and leaves the rest of the line to the command's branch. Each
// reply starts with "ok" or "error" and ends in a newline. stop is set only by the stop command,
// and serve_control acts on it after the reply is sent.
std::string DaemonServer::control_reply(const ControlClient& c, bool& stop) {
  std::istringstream words(c.line);
  std::string verb;
  words >> verb;
  std::string error;
  if (verb == "status") return "ok\n" + status_text();
  if (verb == "stop") {
    // The daemon stops either way; a file that could not be written is kept
    // where the error says, never dropped.
    stop = true;
    if (!write_back(error)) return "error " + error + "\n";
    return "ok\n";
  }
  if (verb == "sync") {
    if (!write_back(error)) return "error " + error + "\n";
    return "ok\n";
  }
  if (verb == "power-cycle") {
    sim_.power_cycle();
    return "ok\n";
  }
  if (verb == "boot-cartridge") {
    sim_.boot_cartridge();
    return "ok\n";
  }
  if (verb == "screenshot") {
    std::string path, absolute;
    // Takes the rest of the line after the leading blanks, so a file name may contain spaces.
    std::getline(words >> std::ws, path);
    if (path.empty()) return "error screenshot needs a file\n";
    // The path is resolved first and a failure there skips the screenshot, so error holds the
    // reason of whichever step failed.
    if (!client_path(path, c.pid, absolute, error) || !sim_.screenshot(absolute, error)) return "error " + error + "\n";
    return "ok\n";
  }
  if (verb == "keys") {
    std::vector<std::string> names;
    for (std::string w; words >> w;) names.push_back(w);
    // Starts from no keys, so the names given are the whole new set and are not added to those
    // already held.
    uint16_t keys = 0;
    if (!parse_key_names(names, keys, error)) return "error " + error + "\n";
    sim_.set_keys(keys);
    log_("keys held: " + key_names(keys));
    return "ok\n";
  }
  if (verb == "inject") {
    std::vector<std::string> faults;
    for (std::string w; words >> w;) faults.push_back(w);
    return inject_faults(faults);
  }
  return "error unknown control command '" + verb + "'\n";
}

}  // namespace tethrasim
