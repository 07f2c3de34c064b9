/*
 * Runs argument lists through the daemon's command-line parser and checks the command it fills in,
 * or that it refuses with an error text. All tests go through one helper that supplies the program
 * name, so each list starts at the verb. Nothing is started; only the parsed fields, the return
 * value and the message are looked at.
 */
#include "daemon_options.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

using tethrasim::DaemonCommand;
using tethrasim::parse_daemon_command;

namespace {

bool parse(std::vector<const char*> args, DaemonCommand& cmd, std::string& error) {
  // The list is taken by value, so this insertion leaves the callers' case tables alone. An empty
  // list becomes an argument count of 1.
  args.insert(args.begin(), "tethra-sim");
  return parse_daemon_command(static_cast<int>(args.size()), args.data(), cmd, error);
}

}  // namespace

TEST(DaemonOptions, StartTakesEveryOption) {
  DaemonCommand cmd;
  std::string error;
  ASSERT_TRUE(parse({"start", "--dir", "/d", "--rom", "mask", "--rom-file", "r.bin", "--save", "sram32k", "--save-file",
                     "s.sav", "--mapper", "--trace", "t.txt", "--time-scale", "0.001", "--strict", "--foreground"},
                    cmd, error))
      << error;
  EXPECT_EQ(cmd.verb, "start");
  EXPECT_EQ(cmd.dir, "/d");
  EXPECT_EQ(cmd.start.rom, "mask");
  EXPECT_EQ(cmd.start.rom_file, "r.bin");
  EXPECT_EQ(cmd.start.save, "sram32k");
  EXPECT_EQ(cmd.start.save_file, "s.sav");
  EXPECT_TRUE(cmd.start.mapper);
  EXPECT_EQ(cmd.start.trace, "t.txt");
  EXPECT_DOUBLE_EQ(cmd.start.time_scale, 0.001);
  EXPECT_TRUE(cmd.start.strict);
  EXPECT_TRUE(cmd.start.foreground);
  // Strict alignment slows the CPU several times: only asked for.
  ASSERT_TRUE(parse({"start"}, cmd, error)) << error;
  // The same cmd held strict = true from the first parse, so this also shows that a new parse
  // resets it.
  EXPECT_FALSE(cmd.start.strict);
}

TEST(DaemonOptions, DirDefaultsToTheDiscoveryDirectory) {
  // Must come before the parse, which derives the default directory from this variable plus
  // "/tethra".
  setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
  DaemonCommand cmd;
  std::string error;
  ASSERT_TRUE(parse({"status"}, cmd, error)) << error;
  EXPECT_EQ(cmd.dir, "/run/user/4242/tethra");
  ASSERT_TRUE(parse({"inject", "stray-bytes", "8", "--dir", "/x"}, cmd, error)) << error;
  // The option after the positional arguments is taken out along with its value, leaving two.
  EXPECT_EQ(cmd.args, (std::vector<std::string>{"stray-bytes", "8"}));
  EXPECT_EQ(cmd.dir, "/x");
}

TEST(DaemonOptions, RefusesWhatItDoesNotKnow) {
  const std::vector<std::vector<const char*>> bad = {
      {},
      {"launch"},
      {"start", "--rom"},
      {"start", "--colour", "red"},
      {"start", "extra"},
      {"start", "--time-scale", "fast"},
      {"start", "--time-scale", "-1"},
      {"stop", "--rom", "mask"},
      {"status", "now"},
      {"boot-cartridge", "0x08000000"},
      {"screenshot"},
      {"screenshot", "a.png", "b.png"},
      {"inject"},
      {"stop", "--dir"},
  };
  for (const auto& args : bad) {
    SCOPED_TRACE(::testing::PrintToString(args));
    DaemonCommand cmd;
    // Fresh for each case, so a message left by an earlier refusal cannot satisfy the check below.
    std::string error;
    EXPECT_FALSE(parse(args, cmd, error));
    EXPECT_FALSE(error.empty());
  }
}

// "none" is accepted only by itself; next to another key it is refused as an unknown name.
TEST(DaemonOptions, KeysTakeKeyNamesInAnyCaseOrNone) {
  const struct {
    std::vector<const char*> args;
    bool ok;
    const char* error;
  } cases[] = {
      {{"keys", "a", "Start", "RIGHT", "l"}, true, ""},
      {{"keys"}, true, ""},
      {{"keys", "none"}, true, ""},
      {{"keys", "a", "jump"}, false, "no such key \"jump\""},
      {{"keys", "none", "a"}, false, "no such key \"none\""},
      {{"keys", "--fast"}, false, "unknown option --fast for keys"},
  };
  for (const auto& c : cases) {
    DaemonCommand cmd;
    std::string error;
    EXPECT_EQ(parse(c.args, cmd, error), c.ok) << c.args.size() << " " << error;
    if (!c.ok) {
      // A substring match, so the parser may add text around the expected message.
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}
