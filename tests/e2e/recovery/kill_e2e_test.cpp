// Runs of slotio ended at random moments, by SIGINT (Ctrl+C), SIGKILL and
// SIGPIPE, and (on the large flash save) by the cable dropping the connection,
// over cold and warm bring-ups and the operations; after each, the next run
// completes with the right lines and data, and the data the cartridge holds
// then is read back and compared: a run that exits 0 never has wrong bytes.
// Every run has a time limit, so a cable left wedged fails the test instead of
// hanging it.
//
// Several loops run side by side, each with a daemon of its own; the runs
// mostly wait in the bring-up's sleeps. Two of them have the large flash save,
// whose SW writes two sectors inside an erase block of a full save, so that
// every byte outside them is compared after each cut. SLOTIO_KILLS sets the
// number of kills (default 120, a CI-sized run); the large run is
// SLOTIO_KILLS=2000.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int LOOPS = 6;
constexpr int RUN_LIMIT_MS = 60000;   // a run that takes longer hangs
constexpr int EXIT_LIMIT_MS = 10000;  // from the signal to the end of the process
constexpr std::size_t DATA = 0x10000;
constexpr std::size_t SRAM_SAVE = 0x8000;         // the 32 KB SRAM
constexpr std::size_t LARGE_SAVE = 0xFE000;       // the large flash save
constexpr int LARGE_SAVE_LOOPS = 2;               // the last loops
constexpr std::size_t LARGE_SAVE_PART = 0x10000;  // where its SW writes, inside the second erase block
constexpr std::size_t LARGE_SAVE_PART_BYTES = 0x4000;

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string random_bytes(std::size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& b : bytes) b = static_cast<char>(random());
  return bytes;
}

// Where `got` differs from `want`: the first and last offsets, the count of
// bytes, and what the first differing bytes hold in each.
std::string difference(const std::string& got, const std::string& want) {
  if (got.size() != want.size())
    return " (" + std::to_string(got.size()) + " bytes where " + std::to_string(want.size()) + " were due)";
  std::size_t first = got.size(), last = 0, count = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i] == want[i]) continue;
    first = std::min(first, i);
    last = i;
    ++count;
  }
  if (count == 0) return "";
  auto hex = [&](const std::string& bytes) {
    std::string text;
    for (std::size_t i = first; i < std::min(first + 8, bytes.size()); ++i) {
      char b[4];
      std::snprintf(b, sizeof b, " %02X", bytes[i] & 0xFF);
      text += b;
    }
    return text;
  };
  char range[96];
  std::snprintf(range, sizeof range, " (%zu bytes differ, from 0x%zX to 0x%zX;", count, first, last);
  return range + std::string(" there:") + hex(got) + ", due:" + hex(want) + ")";
}

struct Finished {
  bool hung = false;
  int status = 0;  // the raw wait status
  std::string out;
  int ms = 0;
  bool exited(int code) const { return !hung && WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

// One process with stdout and stderr in `out_path`; `env` is its whole environment.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& cwd,
          const std::string& out_path)
      : out_path_(out_path), started_(Clock::now()) {
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);
    // Emptied here, not in the child: a signal before the child's exec ends
    // it with its default action, and what it printed must then be nothing.
    write_file(out_path, "");
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || chdir(cwd.c_str()) != 0) _exit(127);
      dup2(fd, 1);
      dup2(fd, 2);
      execve(args[0], args.data(), envp.data());
      _exit(127);
    }
  }
  void signal(int number) { kill(pid_, number); }
  Finished wait(int limit_ms) {
    Finished f;
    const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
    while (waitpid(pid_, &f.status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &f.status, 0);
        f.hung = true;
        break;
      }
      usleep(2000);
    }
    f.ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_).count());
    f.out = read_file(out_path_);
    return f;
  }

 private:
  std::string out_path_;
  Clock::time_point started_;
  pid_t pid_ = -1;
};

// A run of the table: the command line that is killed, and the run after it
// that must complete; `prepare` puts the cable into the state the row is about.
struct Row {
  const char* name;
  std::string killed;
  std::string next;
  bool cold;           // the killed run starts from a target that has no monitor
  std::string prints;  // what the next run prints after the ROM size and save type lines
  std::size_t reads;   // FR: the bytes it reads into out.bin
};

// How a run is cut short.
enum class Cut { SIGINT_, SIGKILL_, SIGPIPE_, CABLE_DROP };

class KillLoop {
 public:
  KillLoop(int index, const std::string& root, bool large_save)
      : index_(index), large_save_(large_save), random_(0x5EED0000u + index) {
    dir_ = root + "/loop" + std::to_string(index);
    mkdir(dir_.c_str(), 0700);
    env_ = {"XDG_RUNTIME_DIR=" + dir_, "PATH=/usr/bin:/bin"};
    rom_ = random_bytes(8 << 20, 0xC0DE0000u + index);
    write_file(dir_ + "/rom.bin", rom_);
    write_file(dir_ + "/pattern.bin", random_bytes(DATA, 0xDA7A0000u + index));
    // The save memory as the loop fills it first, and as every SW then leaves it.
    save_ = random_bytes(large_save ? LARGE_SAVE : SRAM_SAVE, 0x5A5E0000u + index);
    write_file(dir_ + "/save_full.bin", save_);
    if (large_save) {
      const std::string part = random_bytes(LARGE_SAVE_PART_BYTES, 0x9A870000u + index);
      write_file(dir_ + "/save_in.bin", part);
      save_.replace(LARGE_SAVE_PART, part.size(), part);
    } else {
      write_file(dir_ + "/save_in.bin", save_);
    }
    rom_start_ = rom_.substr(0, DATA);
  }

  // Returns the failures, one line each.
  std::vector<std::string> run(int kills) {
    const std::string save = large_save_ ? "flash8m" : "sram32k";
    if (!sim("start --rom buffered-pair:0016 --rom-file " + dir_ + "/rom.bin --save " + save + " --time-scale 0.01")) {
      return {"loop " + std::to_string(index_) + ": tethra-sim did not start"};
    }
    // The daemon is stopped on every way out, a failure's too.
    struct Stop {
      KillLoop& loop;
      ~Stop() { loop.sim("stop"); }
    } stop{*this};
    const Finished fill = slotio("sw save_full.bin");
    if (!fill.exited(0))
      return {"loop " + std::to_string(index_) + ": the save was not filled; it printed:\n" + fill.out};
    const std::string read_64k = "0x10000 bytes reading.\n" + std::string(16, 'R');
    const std::string erase_all = "Erase START.\n" + std::string(32, 'E') + "\nErase END.\n";
    const Row sw =
        large_save_
            ? Row{"SW",  "sw save_in.bin 0x10000 0x4000", "sw save_in.bin 0x10000 0x4000",
                  false, "0x4000 bytes writeing.\nWW",    0}
            : Row{"SW", "sw save_in.bin", "sw save_in.bin", false, "0x8000 bytes writeing.\n" + std::string(8, 'W'), 0};
    const Row sr =
        large_save_
            ? Row{"SR", "sr save_out.bin", "sr save_out.bin", false, "0xFE000 bytes reading.\n" + std::string(127, 'R'),
                  0}
            : Row{"SR", "sr save_out.bin", "sr save_out.bin", false, "0x8000 bytes reading.\n" + std::string(8, 'R'),
                  0};
    // A row for each operation there is. The short FR is almost all bring-up,
    // so its kills fall there.
    rows_ = {
        {"cold bring-up", "fr out.bin 0 4", "fr out.bin 0 4", true, "0x4 bytes reading.\nR", 4},
        {"warm bring-up", "fr out.bin 0 4", "fr out.bin 0 4", false, "0x4 bytes reading.\nR", 4},
        {"FR", "fr out.bin 0 64k", "fr out.bin 0 64k", false, read_64k, DATA},
        {"FW", "fw pattern.bin 0 64k", "fw pattern.bin 0 64k", false, "0x10000 bytes writeing.\nWWWW", 0},
        // Where FA writes depends on what the earlier rows left; the FE after
        // it makes the ROM known again.
        {"FA", "fa pattern.bin", "fe", false, erase_all, 0},
        {"FE", "fe", "fe", false, erase_all, 0},
        {"cold FR", "fr out.bin 0 64k", "fr out.bin 0 64k", true, read_64k, DATA},
        sw,
        sr,
        {"program load", HELLO_PROGRAM, HELLO_PROGRAM, false, "", 0},
    };
    // Each row once, whole: how long it takes, the range of the kill delays.
    // (SR comes after SW, so the save memory holds the data from the start.)
    for (const Row& row : rows_) {
      if (row.cold) sim("power-cycle");
      const Finished f = slotio(row.killed);
      durations_.push_back(f.ms);
      if (!check_next(row, row.killed == row.next ? f : slotio(row.next))) return failures_;
    }
    for (int k = 0; k < kills && failures_.size() < 5; ++k) {
      const std::size_t r = static_cast<std::size_t>(k) % rows_.size();
      kill_once(rows_[r], durations_[r]);
    }
    return failures_;
  }

  int sigint_exits = 0, sigkill_ends = 0, sigpipe_ends = 0, drops = 0, finished_first = 0;

 private:
  bool sim(const std::string& args) {
    std::vector<std::string> argv = {TETHRA_SIM};
    std::istringstream words(args + " --dir " + dir_ + "/tethra");
    for (std::string w; words >> w;) argv.push_back(w);
    return Process(argv, env_, dir_, dir_ + "/sim.txt").wait(RUN_LIMIT_MS).exited(0);
  }
  std::vector<std::string> args_of(const std::string& line) {
    std::vector<std::string> argv = {SLOTIO};
    std::istringstream words(line);
    for (std::string w; words >> w;) argv.push_back(w);
    return argv;
  }
  Finished slotio(const std::string& line) {
    return Process(args_of(line), env_, dir_, dir_ + "/slotio.txt").wait(RUN_LIMIT_MS);
  }

  void fail(const Row& row, const std::string& what, const Finished& f) {
    const std::string how = f.hung                ? "hung"
                            : WIFEXITED(f.status) ? "exit status " + std::to_string(WEXITSTATUS(f.status))
                                                  : "signal " + std::to_string(WTERMSIG(f.status));
    failures_.push_back("loop " + std::to_string(index_) + ", " + row.name + ": " + what + " (" + how +
                        "); it printed:\n" + f.out);
  }

  // What a run printed after the banner, without the line that says the
  // cable is in use: slotio prints it (once) when the cable has not answered
  // a set-up within a second, at the start or when a read is taken back,
  // which on a loaded machine a daemon still busy with the killed run may take.
  static std::string after_banner(const std::string& out) {
    const auto eol = out.find('\n');
    if (eol == std::string::npos) return "";
    std::string rest = out.substr(eol + 1);
    const std::string waited = "The cable is in use by another run of slotio; waiting until it is free.\n";
    const auto at = rest.find(waited);
    if (at != std::string::npos) rest.erase(at, waited.size());
    return rest;
  }

  // The whole output of a run of `row.next` after the banner, and its data.
  std::string expected_output(const Row& row) const {
    if (row.next == HELLO_PROGRAM) return "Hello from the target machine!\n64 words of 32 bits make 256 bytes.\n";
    return std::string("FLASH ROM SIZE=0x800000\n") +
           (large_save_ ? "FLASH8M SIZE=0xFE000\n" : "SRAM256K SIZE=0x8000\n") + row.prints;
  }

  bool check_next(const Row& row, const Finished& f) {
    if (!f.exited(0) || after_banner(f.out) != expected_output(row)) {
      fail(row, "the run after the kill did not complete as it should", f);
      return false;
    }
    // What the ROM holds at its start now, and that FR reads it.
    if (row.next.rfind("fw ", 0) == 0) rom_start_ = read_file(dir_ + "/pattern.bin");
    if (row.next == "fe") rom_start_ = std::string(DATA, '\xFF');
    const std::string out = read_file(dir_ + "/out.bin");
    if (row.reads != 0 && out != rom_start_.substr(0, row.reads)) {
      fail(row, "FR read other data than the ROM holds" + difference(out, rom_start_.substr(0, row.reads)), f);
      return false;
    }
    // Each SW writes the same data, so SR reads it once one SW is through.
    const std::string save_out = read_file(dir_ + "/save_out.bin");
    if (row.next.rfind("sr ", 0) == 0 && save_out != save_) {
      fail(row, "SR read other data than the save memory holds" + difference(save_out, save_), f);
      return false;
    }
    return true;
  }

  // After the run that follows a cut: what the cartridge holds, read back by
  // runs of their own (the ROM's start after every row that does not read it,
  // the whole save after SW).
  bool check_contents(const Row& row) {
    if (row.reads == 0) {
      const Finished f = slotio("fr out.bin 0 64k");
      const std::string out = read_file(dir_ + "/out.bin");
      if (!f.exited(0) || out != rom_start_) {
        fail(row, "the ROM read back after the cut is not what it should hold" + difference(out, rom_start_), f);
        return false;
      }
    }
    if (row.next.rfind("sw ", 0) == 0) {
      const Finished f = slotio("sr save_out.bin");
      const std::string save_out = read_file(dir_ + "/save_out.bin");
      if (!f.exited(0) || save_out != save_) {
        fail(row, "the save read back after the cut is not what it should hold" + difference(save_out, save_), f);
        return false;
      }
    }
    return true;
  }

  void kill_once(const Row& row, int duration_ms) {
    if (row.cold) sim("power-cycle");
    const Cut cut = static_cast<Cut>(std::uniform_int_distribution<int>(0, large_save_ ? 3 : 2)(random_));
    const bool sigint = cut == Cut::SIGINT_;
    const int delay_us = std::uniform_int_distribution<int>(0, duration_ms * 1000)(random_);
    const std::string before = read_file(dir_ + "/out.bin");
    const std::string save_before = read_file(dir_ + "/save_out.bin");
    Process p(args_of(row.killed), env_, dir_, dir_ + "/slotio.txt");
    usleep(static_cast<useconds_t>(delay_us));
    // A dropped connection ends the run with its own message; whatever the
    // moment, the run must end, and the next one work.
    if (cut == Cut::CABLE_DROP) {
      ++drops;
      sim("inject drop-connection");
    } else {
      p.signal(cut == Cut::SIGINT_ ? SIGINT : cut == Cut::SIGKILL_ ? SIGKILL : SIGPIPE);
    }
    const Finished killed = p.wait(EXIT_LIMIT_MS);
    if (killed.hung) return fail(row, "the killed run did not end", killed);
    const bool finished = killed.exited(0);
    finished_first += finished;
    if (sigint && !finished) {
      ++sigint_exits;
      // Before main() installs the handler, and after the run's work while the
      // process ends, the signal meets its default action.
      const bool outside_handler =
          WIFSIGNALED(killed.status) && (killed.out.empty() || after_banner(killed.out) == expected_output(row));
      const std::string tail = "Run interrupted.\n";
      const bool said = killed.exited(255) && killed.out.size() >= tail.size() &&
                        killed.out.compare(killed.out.size() - tail.size(), tail.size(), tail) == 0;
      if (!outside_handler && !said) return fail(row, "SIGINT did not end the run with its line", killed);
      if (leftover_temporary_file()) return fail(row, "SIGINT left a temporary file", killed);
    }
    if (cut == Cut::SIGKILL_ && !finished) ++sigkill_ends;
    if (cut == Cut::SIGPIPE_ && !finished) ++sigpipe_ends;
    // Nothing can remove the temporary file of a run ended by SIGKILL: the
    // next run on that name does (below), and the named file is still whole.
    const std::string after = read_file(dir_ + "/out.bin");
    if (after != before && after != rom_start_.substr(0, row.reads))
      return fail(row, "the output file is neither old nor whole", killed);
    const std::string save_after = read_file(dir_ + "/save_out.bin");
    if (save_after != save_before && save_after != save_)
      return fail(row, "the save file is neither old nor whole", killed);
    // A dropped connection left the next run's connection to be dropped too
    // when the killed run had already gone: that run fails, and then one works.
    Finished next = slotio(row.next);
    if (cut == Cut::CABLE_DROP && !next.exited(0)) next = slotio(row.next);
    if (!check_next(row, next)) return;
    // Every row's next run writes the file that its killed run wrote, if any.
    if (leftover_temporary_file()) return fail(row, "a temporary file outlived the next run on its name", next);
    check_contents(row);
  }

  bool leftover_temporary_file() const {
    bool found = false;
    if (DIR* d = opendir(dir_.c_str())) {
      while (const dirent* e = readdir(d))
        found = found || std::string(e->d_name).find(".slotio-tmp") != std::string::npos;
      closedir(d);
    }
    return found;
  }

  int index_;
  bool large_save_;
  std::mt19937 random_;
  std::string dir_;
  std::vector<std::string> env_;
  std::string rom_;
  std::string rom_start_;
  std::string save_;
  std::vector<Row> rows_;
  std::vector<int> durations_;
  std::vector<std::string> failures_;
};

// Ctrl+C in the middle of an FR: the user's file stays as it was, no
// temporary file is left, the cable no longer says resident, and one line says
// what happened.
TEST(Kill, CtrlCLeavesTheFileAsItWasAndTheMonitorNotResident) {
  char tmpl[] = "/tmp/slotio-ctrl-c-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string root = tmpl;
  const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + root};
  auto sim = [&](std::vector<std::string> argv) {
    argv.insert(argv.begin(), TETHRA_SIM);
    argv.insert(argv.end(), {"--dir", root + "/tethra"});
    return Process(argv, env, root, root + "/sim.txt").wait(RUN_LIMIT_MS);
  };
  ASSERT_TRUE(sim({"start", "--rom", "buffered-pair:0016", "--save", "none", "--time-scale", "0.01"}).exited(0));
  write_file(root + "/old.bin", "the user's old file");
  const std::vector<std::string> fr = {SLOTIO, "fr", "old.bin"};  // 8 MB: long enough to be cut
  ASSERT_TRUE(Process({SLOTIO, "fe"}, env, root, root + "/fe.txt").wait(RUN_LIMIT_MS).exited(0));
  Process p(fr, env, root, root + "/fr.txt");
  // Once it reads (its progress shows), Ctrl+C.
  for (int looks = 0; read_file(root + "/fr.txt").find("RR") == std::string::npos; ++looks) {
    ASSERT_LT(looks, 5000) << read_file(root + "/fr.txt");
    usleep(2000);
  }
  p.signal(SIGINT);
  const Finished f = p.wait(EXIT_LIMIT_MS);
  EXPECT_TRUE(f.exited(255)) << f.out;
  EXPECT_EQ(f.out.substr(f.out.size() - 19), "R\nRun interrupted.\n") << "a line break after the progress";
  EXPECT_EQ(read_file(root + "/old.bin"), "the user's old file");
  EXPECT_EQ(read_file(root + "/old.bin.slotio-tmp"), "") << "no temporary file is left";
  const Finished status = sim({"status"});
  EXPECT_NE(read_file(root + "/sim.txt").find("register 1 (resident): 0x00000000"), std::string::npos)
      << read_file(root + "/sim.txt");
  sim({"stop"});
  std::system(("rm -rf '" + root + "'").c_str());
}

TEST(Kill, TheNextRunAlwaysWorks) {
  const char* count = std::getenv("SLOTIO_KILLS");
  const int kills = count != nullptr ? std::atoi(count) : 120;
  char tmpl[] = "/tmp/slotio-kill-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string root = tmpl;

  std::vector<std::unique_ptr<KillLoop>> loops;
  for (int i = 0; i < LOOPS; ++i) loops.push_back(std::make_unique<KillLoop>(i, root, i >= LOOPS - LARGE_SAVE_LOOPS));
  std::vector<std::vector<std::string>> failures(LOOPS);
  std::vector<std::thread> threads;
  for (int i = 0; i < LOOPS; ++i)
    threads.emplace_back([&, i] { failures[i] = loops[i]->run((kills + LOOPS - 1 - i) / LOOPS); });
  for (auto& t : threads) t.join();

  int sigint = 0, sigkill = 0, sigpipe = 0, drops = 0, finished = 0;
  for (const auto& l : loops) {
    sigint += l->sigint_exits;
    sigkill += l->sigkill_ends;
    sigpipe += l->sigpipe_ends;
    drops += l->drops;
    finished += l->finished_first;
  }
  std::printf(
      "%d cuts: %d runs ended by SIGINT, %d by SIGKILL, %d by SIGPIPE, %d cable drops, %d finished before the "
      "signal\n",
      kills, sigint, sigkill, sigpipe, drops, finished);
  for (const auto& list : failures)
    for (const auto& f : list) ADD_FAILURE() << f;
  std::system(("rm -rf '" + root + "'").c_str());
}

}  // namespace
