// Runs the real tethra-sim in a private directory, and slotio against it;
// every test stops its daemon in TearDown, whatever happened.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "wire_client.h"

struct CommandResult {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// A word for a shell command line: `text` in single quotes (it holds none).
inline std::string quoted(const std::string& text) { return "'" + text + "'"; }

// The host's resynchronisation, as the bring-up does it.
inline void host_resync(WireClient& c) {
  ASSERT_TRUE(c.write_register(2, 0x434E5953));
  int drops = 0;
  for (uint32_t v = c.read_register(2); v != 0x434E5953; v = c.read_word()) ASSERT_LT(++drops, 100);
  ASSERT_TRUE(c.write_register(2, 0));
}

class DaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tethra-sim-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    dir = root + "/tethra";
  }

  void TearDown() override {
    // Stop with the command; a daemon that does not listen any more is ended by its pid.
    const CommandResult r = sim("stop");
    if (r.status != 0 && daemon_pid > 0) kill(daemon_pid, SIGKILL);
    std::system(("rm -rf '" + root + "'").c_str());
  }

  // Runs a command line with stdout and stderr captured and no standard input.
  // A command that has not ended after COMMAND_SECONDS is killed (status 124):
  // slotio waits for ever on a target that has stopped (a strict-mode access,
  // a fault), and the test should fail at once with the target's state, not at
  // the suite's time-out.
  static constexpr int COMMAND_SECONDS = 120;
  CommandResult run(const std::string& command_line, const std::string& env = "") {
    const std::string out = root + "/out.txt", err = root + "/err.txt", script = root + "/command.sh";
    // Through a script, so that the time limit covers any shell syntax the
    // caller uses; timeout ends the script's whole process group.
    std::ofstream(script) << env << " " << command_line << "\n";
    const std::string full =
        "timeout " + std::to_string(COMMAND_SECONDS) + " sh '" + script + "' </dev/null >'" + out + "' 2>'" + err + "'";
    CommandResult r;
    const int raw = std::system(full.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read_file(out);
    r.err = read_file(err);
    if (r.status == 124) {
      // In both, since tests show one or the other when they fail.
      const std::string note = "\n(killed after " + std::to_string(COMMAND_SECONDS) + " s; " + target_state() + ")\n";
      r.out += note;
      r.err += note;
    }
    return r;
  }
  // The daemon's "target: ..." status line.
  std::string target_state() {
    const std::string status = sim("status").out;
    const auto at = status.find("target: ");
    return at == std::string::npos ? "no status" : status.substr(at, status.find('\n', at) - at);
  }

  CommandResult sim(const std::string& args) {
    return run(std::string(TETHRA_SIM) + " " + args + " --dir '" + dir + "'");
  }

  // Starts a daemon with the given options; remembers its pid for TearDown.
  // Every daemon started here runs with --strict: a misaligned halfword or
  // word access stops the target with a line in the log and in `status`, so an
  // operation whose monitor code has such a bug fails its end-to-end test
  // instead of corrupting data only on the hardware.
  CommandResult start(const std::string& options = "--rom none --save none") {
    CommandResult r = sim("start --strict " + options);
    if (r.status == 0) {
      std::istringstream log(read_file(dir + "/daemon.log"));
      std::string line;
      while (std::getline(log, line)) {
        const auto at = line.find("started, pid ");
        if (at != std::string::npos) daemon_pid = std::stoi(line.substr(at + 13));
      }
    }
    return r;
  }

  bool daemon_answers() { return sim("status").status == 0; }

  // slotio with these arguments (shell words, quoted by the caller), run in
  // `slotio_dir` with XDG_RUNTIME_DIR at the test's root: it finds the cable of
  // the daemon whose `dir` is root/tethra, the default.
  CommandResult slotio(const std::string& arguments) {
    return run(std::string(SLOTIO) + " " + arguments, "cd '" + slotio_dir() + "' && XDG_RUNTIME_DIR='" + root + "'");
  }
  // Where slotio runs: the test's root unless a suite says otherwise.
  virtual std::string slotio_dir() const { return root; }

  // A slotio in the background, run as slotio() runs it, its output in `out_path`.
  pid_t start_slotio(const std::vector<std::string>& arguments, const std::string& out_path) {
    const pid_t pid = fork();
    if (pid == 0) {
      const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(out, 2);
      // Not the test's own connections: a holder of the cable that the test
      // closes must be gone for the daemon.
      close_range(3, ~0u, 0);
      if (chdir(slotio_dir().c_str()) != 0) _exit(126);
      setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(SLOTIO)};
      for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(SLOTIO, argv.data());
      _exit(127);
    }
    return pid;
  }

  // The exit status (128 + the signal for a run a signal ended), or -1 when it
  // has not ended within `limit`: a guard against a hang, not a measure.
  static int wait_for(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(COMMAND_SECONDS)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string root;
  std::string dir;
  pid_t daemon_pid = -1;
};
