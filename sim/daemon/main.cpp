// tethra-sim: the virtual cable, target and cartridge as a daemon.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <string>

#include "cart/cart_config.h"
#include "daemon_options.h"
#include "daemon_server.h"
#include "simulator.h"
#include "unix_socket.h"

using namespace tethrasim;

namespace {

int refuse(const std::string& message) {
  std::fprintf(stderr, "tethra-sim: %s\n", message.c_str());
  return 1;
}

// Log lines with a time stamp, to daemon.log when detached, else to stderr.
struct DaemonLog {
  std::FILE* file = stderr;
  void operator()(const std::string& line) const {
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", std::localtime(&now));
    std::fprintf(file, "%s %s\n", stamp, line.c_str());
    std::fflush(file);
  }
};

std::string absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

// One daemon per directory: the lock is held for the daemon's whole life (the
// detached daemon inherits it), so a second start, even one that comes while
// the first is still setting up its sockets, finds it taken.
bool lock_directory(const std::string& dir, std::string& error) {
  const std::string path = dir + "/lock";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error =
        errno == EWOULDBLOCK ? "a daemon already runs in " + dir : "cannot lock " + path + ": " + std::strerror(errno);
    close(fd);
    return false;
  }
  return true;  // the descriptor stays open: it is the lock
}

// Everything the daemon needs before it serves: the directory, the
// cartridge, the machine, the sockets. A failure is one line in `error`.
std::unique_ptr<Simulator> set_up(const DaemonCommand& cmd, LogSink log, std::unique_ptr<DaemonServer>& server,
                                  std::string& error) {
  const StartOptions& s = cmd.start;
  SimulatorConfig config;
  if (!parse_cart_config(s.rom.empty() ? DEFAULT_ROM_KIND : s.rom, s.save.empty() ? DEFAULT_SAVE_KIND : s.save,
                         s.mapper, absolute(s.rom_file), absolute(s.save_file), config.cart, error))
    return nullptr;
  config.time_scale = s.time_scale;
  config.strict_alignment = s.strict;
  config.trace_file = absolute(s.trace);
  config.log = log;
  std::unique_ptr<Simulator> sim;
  try {
    sim = Simulator::create(config, error);
  } catch (const std::exception& e) {  // the CPU emulator could not be set up
    error = e.what();
    return nullptr;
  }
  if (!sim) return nullptr;
  server = std::make_unique<DaemonServer>(*sim, cmd.dir, log);
  if (!server->listen(error)) return nullptr;
  return sim;
}

int serve_in_foreground(const DaemonCommand& cmd) {
  std::string error;
  std::unique_ptr<DaemonServer> server;
  std::unique_ptr<Simulator> sim = set_up(cmd, DaemonLog{stderr}, server, error);
  if (!sim) return refuse(error);
  server->run();
  return 0;
}

// The caller's side of a detached start: what the daemon wrote to the pipe,
// "ok" or the one line that explains why it could not start.
int wait_until_serving(pid_t child, int ready_fd, const std::string& dir) {
  std::string answer;
  char buf[512];
  ssize_t got;
  while ((got = read(ready_fd, buf, sizeof buf)) != 0) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    answer.append(buf, static_cast<std::size_t>(got));
  }
  close(ready_fd);
  waitpid(child, nullptr, 0);  // the intermediate child, gone at once
  if (answer == "ok") return 0;
  if (answer.empty()) answer = "the daemon ended while starting; see " + dir + "/daemon.log";
  return refuse(answer);
}

// A new session, and a second fork: the daemon is no session leader and can
// never regain a terminal. Only the grandchild returns.
void leave_the_terminal() {
  setsid();
  const pid_t grandchild = fork();
  if (grandchild < 0) _exit(1);
  if (grandchild > 0) _exit(0);
}

void standard_streams_to_null() {
  int null_fd = open("/dev/null", O_RDWR);
  if (null_fd < 0) return;
  dup2(null_fd, 0);
  dup2(null_fd, 1);
  dup2(null_fd, 2);
  if (null_fd > 2) close(null_fd);
}

// The daemon's side of a detached start: sets up, logging to daemon.log,
// tells the caller through `ready_fd`, and serves until stopped.
int serve_detached(const DaemonCommand& cmd, int ready_fd) {
  leave_the_terminal();
  const std::string log_path = cmd.dir + "/daemon.log";
  std::FILE* log_file = std::fopen(log_path.c_str(), "a");
  if (log_file == nullptr) {
    const std::string m = "cannot open " + log_path + ": " + std::strerror(errno);
    (void)!write(ready_fd, m.data(), m.size());
    _exit(1);
  }
  DaemonLog log{log_file};
  std::string error;
  std::unique_ptr<DaemonServer> server;
  std::unique_ptr<Simulator> sim = set_up(cmd, log, server, error);
  if (!sim) {
    log("start refused: " + error);
    (void)!write(ready_fd, error.data(), error.size());
    _exit(1);
  }
  if (chdir("/") != 0) log("cannot change to /");
  standard_streams_to_null();
  log("started, pid " + std::to_string(getpid()));
  (void)!write(ready_fd, "ok", 2);
  close(ready_fd);
  server->run();
  server.reset();
  sim.reset();
  log("ended");
  std::fclose(log_file);
  return 0;
}

int start(const DaemonCommand& cmd) {
  // The log, the sockets and the cartridge files it creates are this user's alone.
  umask(077);
  std::string error;
  if (!prepare_socket_dir(cmd.dir, error)) return refuse(error);
  if (!lock_directory(cmd.dir, error)) return refuse(error);
  if (cmd.start.foreground) return serve_in_foreground(cmd);

  // Detached: the caller returns only once the daemon serves (or could not
  // start), so that it can connect at once.
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return refuse(std::string("pipe: ") + std::strerror(errno));
  const pid_t pid = fork();
  if (pid < 0) return refuse(std::string("fork: ") + std::strerror(errno));
  if (pid > 0) {
    close(ready[1]);
    return wait_until_serving(pid, ready[0], cmd.dir);
  }
  close(ready[0]);
  return serve_detached(cmd, ready[1]);
}

// The other commands are one line to the control socket; the reply's first
// line is "ok" or "error <why>", what follows is for standard output.
// The daemon answers stop before it has ended and let go of the directory's
// lock; a start right after stop must find the directory free, so stop
// returns only then (or after 5 s).
void wait_for_daemon_end(const std::string& dir) {
  const int fd = open((dir + "/lock").c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  for (int tries = 0; tries < 500 && flock(fd, LOCK_EX | LOCK_NB) != 0; ++tries) usleep(10000);
  close(fd);
}

int control(const DaemonCommand& cmd) {
  std::string line = cmd.verb;
  for (const std::string& a : cmd.args) line += " " + (cmd.verb == "screenshot" ? absolute(a) : a);
  std::string error;
  int fd = connect_unix(cmd.dir + "/control", error);
  if (fd < 0) return refuse("no daemon runs in " + cmd.dir);
  line += "\n";
  if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
    close(fd);
    return refuse("the daemon did not take the command");
  }
  std::string reply;
  char buf[4096];
  ssize_t got;
  while ((got = recv(fd, buf, sizeof buf, 0)) != 0) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    reply.append(buf, static_cast<std::size_t>(got));
  }
  close(fd);
  const std::size_t eol = reply.find('\n');
  const std::string head = reply.substr(0, eol);
  if (head == "ok") {
    if (eol != std::string::npos) std::fputs(reply.c_str() + eol + 1, stdout);
    if (cmd.verb == "stop") wait_for_daemon_end(cmd.dir);
    return 0;
  }
  if (head.rfind("error ", 0) == 0) return refuse(head.substr(6));
  return refuse("no answer from the daemon in " + cmd.dir);
}

}  // namespace

int main(int argc, char** argv) {
  DaemonCommand cmd;
  std::string error;
  if (!parse_daemon_command(argc, argv, cmd, error)) {
    std::fprintf(stderr, "tethra-sim: %s\n", error.c_str());
    if (argc < 2) std::fputs(DAEMON_USAGE, stdout);
    return 2;
  }
  // The detached daemon works from /, so every path it keeps is absolute.
  cmd.dir = absolute(cmd.dir);
  if (cmd.verb == "start") return start(cmd);
  return control(cmd);
}
