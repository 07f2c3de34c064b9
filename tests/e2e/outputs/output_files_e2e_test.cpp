// FR and SR through the real slotio and tethra-sim into outputs that no file
// can replace (a device, a fifo), the temporary files of runs killed while
// they wait, and a run that waits for a cable another run holds.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "daemon_harness.h"

namespace {

using namespace std::chrono_literals;

const std::string BANNER = "*********** TETHRA USB CONSOLE TOOL Ver 3.541 ************\n";
const std::string WAITING = "The cable is in use by another run of slotio; waiting until it is free.\n";

class OutputFiles : public DaemonTest {
 protected:
  void SetUp() override {
    DaemonTest::SetUp();
    ASSERT_EQ(start("--rom buffered:0016 --save sram32k").status, 0);
    work = root + "/work";
    std::filesystem::create_directory(work);
  }
  std::string slotio_dir() const override { return work; }

  std::set<std::string> work_files() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(work)) names.insert(entry.path().filename());
    return names;
  }

  // Holds the cable as a run does: connected and set up, so that the daemon
  // serves this connection and queues every other.
  void hold_cable(WireClient& holder) {
    ASSERT_TRUE(holder.connect_to(dir + "/cable0"));
    for (const uint8_t pipe : {0, 2, 1}) ASSERT_NE(holder.pipe_setup(pipe), 0xDEADDEAD);
  }

  // Waits until the output in `path` holds `text`; false after a minute, a
  // guard against a hang.
  static bool output_shows(const std::string& path, const std::string& text) {
    for (const auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
      if (read_file(path).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  std::string work;
};

// A device and a fifo are written in place; the data arrive whole.
TEST_F(OutputFiles, DeviceAndFifoOutputsAreWrittenInPlace) {
  const CommandResult to_null = slotio("sr /dev/null");
  EXPECT_EQ(to_null.status, 0) << to_null.out;
  EXPECT_EQ(to_null.out, BANNER + "FLASH ROM SIZE=0x400000\nSRAM256K SIZE=0x8000\n0x8000 bytes reading.\nRRRRRRRR");
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));

  const CommandResult whole = slotio("fr whole.bin 0 0x10000");
  ASSERT_EQ(whole.status, 0) << whole.out;
  const std::string fifo = work + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string through_fifo;
  std::thread reader([&] { through_fifo = read_file(fifo); });
  const CommandResult r = slotio("fr fifo 0 0x10000");
  reader.join();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(through_fifo, read_file(work + "/whole.bin"));
  EXPECT_EQ(work_files(), (std::set<std::string>{"fifo", "whole.bin"}));
}

// The temporary files of dump.bin: how many there are, and whether a running
// slotio holds one (its lock shows).
struct Temporaries {
  std::size_t count = 0;
  bool one_is_held = false;
};

Temporaries temporaries_in(const std::string& directory) {
  Temporaries found;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.path().filename().string().rfind("dump.bin.slotio-tmp", 0) != 0) continue;
    ++found.count;
    const int fd = open(entry.path().c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) continue;
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) found.one_is_held = true;
    close(fd);
  }
  return found;
}

// Killed runs leave temporary files that no run holds; they never block a
// later run, and the next run on the name removes them.
TEST_F(OutputFiles, LeftoversOfKilledRunsNeverBlockAndGoWithTheNextRun) {
  std::ofstream(work + "/mine.txt") << "the user's";
  std::size_t most = 0;
  {
    WireClient holder;
    hold_cable(holder);
    for (int run = 0; run < 150; ++run) {
      const std::size_t before = temporaries_in(work).count;
      const pid_t pid = start_slotio({"fr", "dump.bin"}, root + "/killed.txt");
      // Killed once its temporary file is there, while it waits for the cable.
      for (int i = 0; i < 2000; ++i) {
        const Temporaries now = temporaries_in(work);
        if (now.one_is_held || now.count > before) break;
        std::this_thread::sleep_for(1ms);
      }
      kill(pid, SIGKILL);
      ASSERT_EQ(wait_for(pid), 128 + SIGKILL);
      most = std::max(most, temporaries_in(work).count);
    }
  }
  EXPECT_GE(most, 1u) << "no run was killed with its temporary file made";
  const CommandResult r = slotio("fr dump.bin 0 0x1000");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_file(work + "/dump.bin").size(), 0x1000u);
  EXPECT_EQ(work_files(), (std::set<std::string>{"dump.bin", "mine.txt"}));
}

// A run that finds the cable in use says so once and waits; it goes on when
// the cable is free, and Ctrl+C ends it while it waits.
TEST_F(OutputFiles, ARunWaitingForTheCableSaysSoOnce) {
  const std::string out = root + "/waiting.txt";
  {
    WireClient holder;
    hold_cable(holder);
    const pid_t pid = start_slotio({"sr", "save.bin"}, out);
    // The line comes a second after the run reached the cable, however long
    // a loaded machine took to start it; then the run waits on without a
    // second one for as long again.
    EXPECT_TRUE(output_shows(out, WAITING)) << read_file(out);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(read_file(out), BANNER + WAITING);
    holder.disconnect();
    EXPECT_EQ(wait_for(pid), 0) << read_file(out);
  }
  EXPECT_EQ(read_file(out),
            BANNER + WAITING + "FLASH ROM SIZE=0x400000\nSRAM256K SIZE=0x8000\n0x8000 bytes reading.\nRRRRRRRR");
  EXPECT_EQ(read_file(work + "/save.bin").size(), 0x8000u);

  {
    WireClient holder;
    hold_cable(holder);
    const std::string interrupted = root + "/interrupted.txt";
    const pid_t pid = start_slotio({"fr", "d.bin", "0", "0x1000"}, interrupted);
    EXPECT_TRUE(output_shows(interrupted, WAITING)) << read_file(interrupted);
    kill(pid, SIGINT);
    EXPECT_EQ(wait_for(pid), 255);
    EXPECT_EQ(read_file(interrupted), BANNER + WAITING + "Run interrupted.\n");
  }
  EXPECT_EQ(work_files(), (std::set<std::string>{"save.bin"}));
  // The cable was never the interrupted run's: the monitor that the first run
  // left stays resident, and the next run finds it so.
  std::this_thread::sleep_for(200ms);
  const CommandResult status = sim("status");
  EXPECT_NE(status.out.find("register 1 (resident): 0x454E4F44"), std::string::npos) << status.out;
  const CommandResult next = slotio("fr d.bin 0 0x1000");
  EXPECT_EQ(next.status, 0) << next.out;
  EXPECT_EQ(next.out, BANNER + "FLASH ROM SIZE=0x400000\nSRAM256K SIZE=0x8000\n0x1000 bytes reading.\nR");
}

// A closed pipe on standard output (SIGPIPE) and the file size limit
// (SIGXFSZ) end the run as Ctrl+C does: the earlier file as it was, no
// temporary file, one line where it can still be printed, and the next run
// works.
TEST_F(OutputFiles, ABrokenPipeAndTheFileSizeLimitEndTheRunThroughTheInterruptPath) {
  std::ofstream(work + "/d.bin") << "earlier";
  const CommandResult piped = slotio("fr d.bin 0 0x40000 | head -c 100");
  EXPECT_EQ(piped.out, (BANNER + "FLASH ROM SIZE=0x400000\nSRAM256K SIZE=0x8000\n").substr(0, 100));
  EXPECT_EQ(piped.err, "Run interrupted.\n");

  const CommandResult limited = slotio("fr d.bin 0 0x40000");  // warm, so the next one fails mid-read
  ASSERT_EQ(limited.status, 0) << limited.out;
  std::ofstream(work + "/d.bin", std::ios::trunc) << "earlier";
  const CommandResult cut = run("ulimit -f 16 && " + std::string(SLOTIO) + " fr d.bin 0 0x40000",
                                "cd '" + work + "' && export XDG_RUNTIME_DIR='" + root + "' &&");
  EXPECT_EQ(cut.status, 255);
  const std::string last_line = "\nRun interrupted.\n";
  ASSERT_GE(cut.out.size(), last_line.size()) << cut.out;
  EXPECT_EQ(cut.out.substr(cut.out.size() - last_line.size()), last_line) << cut.out;
  EXPECT_EQ(read_file(work + "/d.bin"), "earlier");
  EXPECT_EQ(work_files(), (std::set<std::string>{"d.bin"}));

  const CommandResult next = slotio("fr d.bin 0 0x1000");
  EXPECT_EQ(next.status, 0) << next.out;
  EXPECT_EQ(read_file(work + "/d.bin").size(), 0x1000u);
}

}  // namespace
