// A target that restarts under a run (switched off or reset, a cartridge
// pulled; here tethra-sim power-cycle) ends the run with one line and -1,
// whatever the run was waiting for, and the next run works. A loaded program
// cut off by a restart is no success either.
#include <gtest/gtest.h>

#include <string>

#include "daemon_harness.h"
#include "test_bytes.h"

namespace {

const std::string RESTARTED = "\nError: the target restarted during the operation.\n";

class RestartE2e : public DaemonTest {
 protected:
  // Runs slotio with `arguments` in the background and power-cycles the target
  // once its output shows `sign` (its progress has begun), or once the shell
  // test `condition` holds.
  CommandResult restart_under(const std::string& arguments, const std::string& sign, std::string condition = "") {
    if (condition.empty()) condition = "grep -q '" + sign + "' '" + root + "/run.txt'";
    const std::string out = root + "/run.txt";
    const std::string line = "cd '" + root + "' && XDG_RUNTIME_DIR='" + root + "' " + SLOTIO + " " + arguments + " >'" +
                             out + "' 2>&1 & pid=$!; n=0; until " + condition +
                             " || [ $n -gt 3000 ]; do sleep 0.01; n=$((n+1)); done; " + TETHRA_SIM +
                             " power-cycle --dir '" + dir + "'; wait $pid; rc=$?; cat '" + out + "'; exit $rc";
    return run(line);
  }
};

TEST_F(RestartE2e, ARestartUnderAnOperationEndsItWithOneLine) {
  ASSERT_EQ(start("--rom buffered-pair:0016 --save flash8m --time-scale 1").status, 0);
  write_bytes(root + "/data.bin", random_bytes(0x100000, 19));
  write_bytes(root + "/save.bin", random_bytes(0xFE000, 20));
  const struct {
    const char* arguments;
    const char* sign;  // the progress after which the target restarts
  } cases[] = {
      {"fr out.bin", "RR"}, {"fw data.bin", "WW"}, {"fe", "EE"}, {"sr save_out.bin", "RR"}, {"sw save.bin", "WW"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const CommandResult r = restart_under(c.arguments, c.sign);
    EXPECT_EQ(r.status, 255) << r.out;
    ASSERT_GE(r.out.size(), RESTARTED.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - RESTARTED.size()), RESTARTED) << r.out;
    const CommandResult next = slotio("fr next.bin 0 0x1000");
    EXPECT_EQ(next.status, 0) << next.out;
  }
}

TEST_F(RestartE2e, AProgramCutOffByARestartIsNoSuccess) {
  ASSERT_EQ(start("--rom none --save none").status, 0);
  write_bytes(root + "/copy_in.bin", random_bytes(3000000, 21));
  // Once the copy has begun to arrive.
  const CommandResult r =
      restart_under("'" + std::string(COPY_PROGRAM) + "'", "", "[ -s '" + root + "/copy_out.bin' ]");
  EXPECT_EQ(r.status, 255) << r.out;
  EXPECT_NE(r.out.find(RESTARTED), std::string::npos) << r.out;
}

}  // namespace
