// The real slotio against a real tethra-sim daemon in a private runtime
// directory: a cold bring-up uploads the monitor, and the target's screen then
// shows the splash.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "splash_check.h"

namespace monitor_test {
namespace {

namespace fs = std::filesystem;

int run(const std::string& command) {
  const int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(ColdBringUp, SlotioUploadsTheMonitorAndTheSplashShows) {
  char pattern[] = "/tmp/slotio_cold_bring_up_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path base = pattern;
  const fs::path runtime = base / "run";
  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  const fs::path cable_dir = runtime / "tethra";
  const std::string dir_option = " --dir '" + cable_dir.string() + "'";
  ASSERT_EQ(run(std::string(TETHRA_SIM) + " start --strict" + dir_option + " --rom none --save none"), 0);

  // slotio runs the bring-up of a save read; it may wait for the cartridge
  // commands' replies for as long as the monitor does not serve them, so it
  // runs on its own and is ended once the screen has been looked at.
  const fs::path output = base / "slotio.out";
  pid_t slotio = fork();
  ASSERT_GE(slotio, 0);
  if (slotio == 0) {
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    if (freopen(output.c_str(), "w", stdout) == nullptr) _exit(126);
    execl(SLOTIO, SLOTIO, "SR", (base / "save.bin").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }

  const fs::path shot = base / "screen.png";
  std::string mismatch = "no screenshot taken";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (run(std::string(TETHRA_SIM) + " screenshot '" + shot.string() + "'" + dir_option) == 0) {
      mismatch = splash_mismatch(shot.string(), SPLASH_PALETTE_BIN, SPLASH_TILES_BIN);
      if (mismatch.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }

  int status = 0;
  if (waitpid(slotio, &status, WNOHANG) == 0) {
    kill(slotio, SIGTERM);
    waitpid(slotio, &status, 0);
  }
  run(std::string(TETHRA_SIM) + " stop" + dir_option);

  EXPECT_EQ(mismatch, "");
  std::error_code ignored;
  fs::remove_all(base, ignored);
}

}  // namespace
}  // namespace monitor_test
