// tethra-sim as a process: its command line, its sockets and its wire.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "daemon_harness.h"
#include "wire_client.h"

namespace {

// Uses lstat, so a symbolic link is judged by itself and not by its target. A path that does not
// exist gives 0, which the tests use as "gone"; an existing file with no permission bits would
// look the same. The mask drops the file type: a socket of mode 0600 gives exactly 0600.
mode_t mode_of(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Counts line ends, so a last line without one is not counted: "a\n" gives 1 and "a" gives 0. An
// expected 1 therefore also demands that the message is terminated.
int count_lines(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

TEST_F(DaemonTest, StartsDetachedAndStops) {
  const CommandResult r = start();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(dir + "/cable0"), 0600u);
  EXPECT_EQ(mode_of(dir + "/control"), 0600u);
  EXPECT_GT(daemon_pid, 0);

  const CommandResult s = sim("status");
  ASSERT_EQ(s.status, 0) << s.err;
  // Register 0 is what these tests steer by: 4 while the target waits for boot, 3 after
  // host_resync, and 1 once a program waits with a transfer armed.
  EXPECT_NE(s.out.find("register 0 (status): 0x00000004"), std::string::npos) << s.out;
  EXPECT_NE(s.out.find("register 6 (block size): 0x00000000"), std::string::npos) << s.out;
  EXPECT_NE(s.out.find("target: waiting for boot"), std::string::npos) << s.out;
  EXPECT_NE(s.out.find("cartridge: "), std::string::npos) << s.out;

  const CommandResult again = start();
  EXPECT_NE(again.status, 0);
  EXPECT_EQ(count_lines(again.err), 1) << again.err;

  ASSERT_EQ(sim("stop").status, 0);
  EXPECT_EQ(mode_of(dir + "/cable0"), 0u) << "the sockets go with the daemon";
  const CommandResult gone = sim("status");
  EXPECT_NE(gone.status, 0);
  EXPECT_NE(gone.err.find("no daemon runs in"), std::string::npos) << gone.err;
}

TEST_F(DaemonTest, RefusesABadStartWithOneClearLine) {
  // A mask ROM file larger than 32 MB, and a save file that fits no 32 KB SRAM.
  const std::string big_rom = root + "/big.gba", small_save = root + "/small.sav";
  // The comma expression creates the empty file and then yields its path. The temporary stream
  // lives until truncate has returned, and it has nothing buffered that its closing could write.
  // The length is two bytes over 32 MB, 33554434.
  ASSERT_EQ(truncate((std::ofstream(big_rom), big_rom.c_str()), 32 * 1024 * 1024 + 2), 0);
  // The temporary stream is flushed and closed at the end of this statement, so the ten bytes are
  // on disk before the daemon looks at them.
  std::ofstream(small_save) << "0123456789";
  const struct {
    const char* options;
    const char* says;
  } cases[] = {
      {"--rom bogus --save none", "bogus"},
      {"--rom none --save sram3k", "sram3k"},
      {"--rom mask --rom-file BIG --save none", "big.gba"},
      {"--rom none --save sram32k --save-file SMALL", "small.sav"},
      {"--rom none --save none --time-scale x", "time-scale"},
  };
  for (const auto& c : cases) {
    std::string options = c.options;
    // The table holds fixed strings, while the paths depend on the run's own root, so BIG and
    // SMALL stand in for them. The search is case-sensitive: "big.gba" in a path is not taken for
    // the placeholder.
    if (auto at = options.find("BIG"); at != std::string::npos) options.replace(at, 3, big_rom);
    if (auto at = options.find("SMALL"); at != std::string::npos) options.replace(at, 5, small_save);
    SCOPED_TRACE(options);
    const CommandResult r = start(options);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(count_lines(r.err), 1) << r.err;
    // With a start position of 0, rfind can match only at the beginning, so this checks that the
    // line starts with the program's name.
    EXPECT_EQ(r.err.rfind("tethra-sim: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(daemon_answers());
  }
  EXPECT_EQ(read_file(small_save), "0123456789") << "a refused file is left alone";
}

TEST_F(DaemonTest, RefusesADirectoryOthersCanEnter) {
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  // mkdir's mode is cut by the umask: under 077 the directory would come out as 0700 and there
  // would be nothing to refuse. chmod sets the exact bits.
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  const CommandResult r = start();
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("open to other users"), std::string::npos) << r.err;
  EXPECT_EQ(count_lines(r.err), 1) << r.err;
}

TEST_F(DaemonTest, RegistersAndControlCallsOverTheWire) {
  ASSERT_EQ(start().status, 0);
  WireClient c(dir + "/cable0");
  ASSERT_TRUE(c.connected());
  for (uint8_t pipe : {0, 2, 1}) EXPECT_EQ(c.pipe_setup(pipe), 0u);
  EXPECT_NE(c.pipe_setup(0, 0x12345678), 0u) << "an unknown control call is not done";
  ASSERT_TRUE(c.write_register(6, 0x12));
  EXPECT_EQ(c.read_register(6), 0x12u);
  EXPECT_EQ(c.read_register(0), 4u);
  c.disconnect();
  // The value was written over the first connection and is read over a new one, so it has to be
  // held by the daemon and not per client.
  WireClient next(dir + "/cable0");
  EXPECT_EQ(next.read_register(6), 0x12u) << "registers outlive a connection";
}

// The abort of a read (control code 0x534C4241 on pipe 1), taken while the
// read is pending: the read's bytes from pipe 1, zeros for the rest of its
// length, and the count of the cable's own; with no read pending, the length
// of the last read. The connection goes on in step.
TEST_F(DaemonTest, AReadIsAbortedWithTheCountOfItsBytes) {
  ASSERT_EQ(start().status, 0);
  WireClient c(dir + "/cable0");
  ASSERT_TRUE(c.connected());
  for (uint8_t pipe : {0, 2, 1}) EXPECT_EQ(c.pipe_setup(pipe), 0u);
  // A register reply is the read's first word; no target word comes for the rest.
  ASSERT_TRUE(c.write_register(6, 0x12));
  // Asks for register 6, whose four-byte reply goes to pipe 1. The read of 12 bytes that follows
  // gets those four and stays pending for the other eight, which is the state the abort needs.
  ASSERT_TRUE(c.message({0x03, 0x06}));
  ASSERT_TRUE(c.request_read(12));
  std::vector<uint8_t> got;
  // The pending read's bytes come before the abort's own answer on the connection, so the word
  // that pipe_setup takes as its result is the read's first one, 0x12.
  EXPECT_EQ(c.pipe_setup(1, 0x534C4241), 0x12u) << "the register's reply, the read's first word";
  // What is left is 8 zero bytes that fill the read up to its 12, then the abort's answer: a count
  // of 4, the bytes that were really there.
  ASSERT_TRUE(c.receive(got, 12));
  EXPECT_EQ(got, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0}));
  EXPECT_EQ(c.pipe_setup(1, 0x534C4241), 12u);
  EXPECT_EQ(c.read_register(0), 4u);
  // The same three frames in one send: the daemon sees the abort with the
  // reply already in pipe 1, and the reply still goes to the read.
  ASSERT_TRUE(c.send_raw({0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x06,  // message: read register 6
                          0x02, 0x01, 0x0C, 0x00, 0x00, 0x00,              // read 12 bytes of pipe 1
                          0x03, 0x01, 0x41, 0x42, 0x4C, 0x53}));           // abort the read
  // Nothing was taken off the connection in between this time, so all 16 bytes are still to come:
  // the 4 of the reply, 8 zeros and the 4 of the count.
  ASSERT_TRUE(c.receive(got, 16));
  EXPECT_EQ(got, (std::vector<uint8_t>{0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0}));
  EXPECT_EQ(c.read_register(0), 4u) << "nothing of the aborted read is left in pipe 1";
}

TEST_F(DaemonTest, ASecondClientWaitsUntilTheFirstHasGone) {
  ASSERT_EQ(start().status, 0);
  WireClient first(dir + "/cable0");
  // The round trip proves that the daemon is serving this client before the second one connects.
  ASSERT_EQ(first.read_register(0), 4u);
  WireClient second(dir + "/cable0");
  // Connecting succeeds although nobody serves this client yet, so it says nothing about its turn.
  // Its request and read below are sent now and must wait.
  ASSERT_TRUE(second.connected());
  ASSERT_TRUE(second.message({0x03, 0x00}));
  std::vector<uint8_t> reply;
  ASSERT_TRUE(second.request_read(4));
  EXPECT_FALSE(second.receive(reply, 4, 300)) << "served while the first client is still there";
  EXPECT_EQ(first.read_register(0), 4u);
  first.disconnect();
  // Nothing is sent again: the request made while the first client was there is answered once that
  // one has gone.
  ASSERT_TRUE(second.receive(reply, 4));
  EXPECT_EQ(reply, (std::vector<uint8_t>{4, 0, 0, 0}));
}

TEST_F(DaemonTest, MalformedFramesCloseTheConnectionAndTheNextClientIsServed) {
  ASSERT_EQ(start().status, 0);
  const std::vector<std::vector<uint8_t>> bad = {
      {0x09, 0x00, 0x00, 0x00, 0x00, 0x00},                    // unknown frame type
      {0x02, 0x00, 0x04, 0x00, 0x00, 0x00},                    // a read from pipe 0
      {0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x03, 0x01, 0x00},  // a register read of 3 bytes
      {0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x05, 0x00},        // a message of unknown type
  };
  for (const auto& frame : bad) {
    SCOPED_TRACE(::testing::PrintToString(frame));
    // A new connection for each frame, because the one before it is expected to have been closed.
    // That the next frame gets an answer at all also shows that the daemon outlived the last.
    WireClient c(dir + "/cable0");
    ASSERT_TRUE(c.send_raw(frame));
    EXPECT_TRUE(c.closed_by_peer());
  }
  WireClient good(dir + "/cable0");
  EXPECT_EQ(good.read_register(0), 4u);
  EXPECT_NE(read_file(dir + "/daemon.log").find("malformed"), std::string::npos);
}

TEST_F(DaemonTest, AClientThatLeavesMidMessageChangesNothing) {
  ASSERT_EQ(start().status, 0);
  {
    WireClient c(dir + "/cable0");
    // A register write frame cut after two of its six message bytes.
    ASSERT_TRUE(c.send_raw({0x01, 0x00, 0x06, 0x00, 0x00, 0x00, 0x03, 0x85}));
  }
  {
    WireClient c(dir + "/cable0");
    // Leaves while its read waits for bytes the target never sends.
    ASSERT_TRUE(c.message({0x01, 0x01, 0x00}));
    // Nothing runs on the target, so this read can never be filled. The client is destroyed at the
    // end of the block, which closes the connection with the read still pending.
    ASSERT_TRUE(c.request_read(4));
  }
  WireClient c(dir + "/cable0");
  // The cut frame announced six message bytes and brought two. A 0 here shows that no part of that
  // register write was carried out.
  EXPECT_EQ(c.read_register(5), 0u);
  EXPECT_EQ(c.read_register(0), 4u);
}

TEST_F(DaemonTest, UnreadPipe1BytesWaitForTheNextClientAndTheResyncRemovesThem) {
  ASSERT_EQ(start().status, 0);
  {
    WireClient c(dir + "/cable0");
    ASSERT_TRUE(c.write_register(3, 0xABCD));
    // Three replies asked for and never read.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(c.message({0x03, 0x03}));
  }
  // Three replies of four bytes each make the 12 bytes, and they are counted after their client
  // has gone.
  const CommandResult s = sim("status");
  EXPECT_NE(s.out.find("pipe 1: 12 bytes waiting"), std::string::npos) << s.out;
  WireClient next(dir + "/cable0");
  // Takes one of the three stale words and leaves eight bytes for the resync to remove. Had any
  // stayed, the register read after it would return 0xABCD in place of 3.
  EXPECT_EQ(next.read_word(), 0xABCDu) << "the stale reply waits for the next run";
  host_resync(next);
  EXPECT_EQ(next.read_register(0), 3u) << "in step again, and ready for the boot";
}

TEST_F(DaemonTest, InjectedFaultsLeaveTheDaemonServingTheNextClient) {
  ASSERT_EQ(start().status, 0);
  WireClient c(dir + "/cable0");
  ASSERT_EQ(c.read_register(0), 4u);
  ASSERT_EQ(sim("inject stray-bytes 8").status, 0);
  std::vector<uint8_t> stray;
  ASSERT_TRUE(c.read_pipe1(stray, 8));
  EXPECT_EQ(stray, std::vector<uint8_t>(8, 0xEE));
  // This fault is set before the connection is dropped and stays set while the next client is
  // served, until chip-ready takes it back.
  ASSERT_EQ(sim("inject chip-never-ready").status, 0);
  ASSERT_EQ(sim("inject drop-connection").status, 0);
  EXPECT_TRUE(c.closed_by_peer());
  WireClient next(dir + "/cable0");
  EXPECT_EQ(next.read_register(0), 4u);
  ASSERT_EQ(sim("inject chip-ready").status, 0);
  const CommandResult bad = sim("inject meteor-strike");
  EXPECT_NE(bad.status, 0);
  EXPECT_EQ(count_lines(bad.err), 1) << bad.err;
  EXPECT_EQ(next.read_register(0), 4u);
}

TEST_F(DaemonTest, BootsAProgramAndMovesWordsThroughTheSocket) {
  ASSERT_EQ(start().status, 0);
  const std::string image = read_file(ECHO_BLOCK_FIXTURE);
  ASSERT_FALSE(image.empty());
  WireClient c(dir + "/cable0");
  host_resync(c);
  ASSERT_EQ(c.read_register(0), 3u);
  // Rounds up to whole words: 5 bytes need (5 + 3) / 4 = 2. The vector starts zeroed, so the bytes
  // after the image's end are sent as zeros.
  std::vector<uint32_t> words((image.size() + 3) / 4);
  std::memcpy(words.data(), image.data(), image.size());
  // The boot takes the image's length in bytes, not in words, and ahead of the image itself.
  ASSERT_TRUE(c.write_words({static_cast<uint32_t>(image.size())}));
  ASSERT_TRUE(c.write_words(words));
  // The fixture's command 1 with a count of 2 and then the two words. Its answer below is their
  // sum: 0x01020304 + 0x10203040 = 0x11223344.
  ASSERT_TRUE(c.write_words({1, 2, 0x01020304, 0x10203040}));
  ASSERT_TRUE(c.message({0x01, 0x01, 0x00}));
  EXPECT_EQ(c.read_word(), 0x11223344u);
  ASSERT_TRUE(c.write_words({2, 2}));
  // The message's second byte is the number of target words to fetch: 1 for the single answer
  // above, 2 here for the eight bytes read next. They arrive lowest byte first, so 0x01020304
  // shows as 04 03 02 01.
  ASSERT_TRUE(c.message({0x01, 0x02, 0x00}));
  std::vector<uint8_t> back;
  ASSERT_TRUE(c.read_pipe1(back, 8));
  EXPECT_EQ(back, (std::vector<uint8_t>{0x04, 0x03, 0x02, 0x01, 0x40, 0x30, 0x20, 0x10}));
  EXPECT_EQ(c.read_register(0), 1u) << "the program runs and waits with a transfer armed";
  const CommandResult s = sim("status");
  EXPECT_NE(s.out.find("target: running, waiting for a transfer"), std::string::npos) << s.out;
  ASSERT_EQ(sim("power-cycle").status, 0);
  EXPECT_EQ(c.read_register(0), 4u);
}

TEST_F(DaemonTest, RefusesAPeerOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ASSERT_EQ(start().status, 0);
  // Open the file-system way in, as a mistake would, to reach the peer check behind it.
  ASSERT_EQ(chmod(root.c_str(), 0711), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0711), 0);
  ASSERT_EQ(chmod((dir + "/cable0").c_str(), 0666), 0);
  // The change of user cannot be undone, so it happens in a child and the test process stays root.
  // The child leaves through _exit in every branch, so it never runs on into the rest of the test
  // or the fixture's teardown.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group has to go first: after setuid the process is no longer root and may not change its
    // group.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    WireClient c(dir + "/cable0");
    if (!c.connected()) _exit(3);
    // The result is left unchecked, since the daemon may already have closed the connection. Only
    // whether it closes decides the exit code.
    c.message({0x03, 0x00});
    _exit(c.closed_by_peer() ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: served, 2: could not change user, 3: could not connect";
  EXPECT_NE(read_file(dir + "/daemon.log").find("refused a cable client of another user"), std::string::npos);
  WireClient own(dir + "/cable0");
  EXPECT_EQ(own.read_register(0), 4u);
}

TEST_F(DaemonTest, OneDaemonPerDirectory) {
  ASSERT_EQ(start().status, 0);
  // Even when the first one's sockets cannot be seen, the second start finds it.
  ASSERT_EQ(unlink((dir + "/control").c_str()), 0);
  // The second start goes through sim with its options spelled out, and the first daemon's process
  // number is kept here, because with its control socket removed it is ended by a signal.
  const pid_t first = daemon_pid;
  const CommandResult again = sim("start --rom none --save none");
  EXPECT_NE(again.status, 0);
  EXPECT_NE(again.err.find("a daemon already runs in"), std::string::npos) << again.err;
  EXPECT_EQ(count_lines(again.err), 1) << again.err;
  WireClient c(dir + "/cable0");
  EXPECT_EQ(c.read_register(0), 4u) << "the first one still serves its cable socket";
  kill(first, SIGTERM);
}

TEST_F(DaemonTest, StopWritesTheCartridgeBack) {
  const std::string save = root + "/game.sav";
  ASSERT_EQ(start("--rom none --save sram32k --save-file " + save).status, 0);
  EXPECT_EQ(read_file(save), std::string(32768, '\xFF')) << "a missing file is created erased";
  const std::string image = read_file(ECHO_BLOCK_FIXTURE);
  WireClient c(dir + "/cable0");
  host_resync(c);
  std::vector<uint32_t> words((image.size() + 3) / 4);
  std::memcpy(words.data(), image.data(), image.size());
  ASSERT_TRUE(c.write_words({static_cast<uint32_t>(image.size())}));
  ASSERT_TRUE(c.write_words(words));
  // Command 3 of the fixture stores a byte at an address: 0x0E000000 is where the save window
  // begins, so 0x5A lands at offset 0x10 of the save file.
  ASSERT_TRUE(c.write_words({3, 0x0E000010, 0x5A}));
  // Once a transfer is armed again (status 1), the store is behind the program.
  int looks = 0;
  while (c.read_register(0) != 1u) ASSERT_LT(++looks, 1000);
  c.disconnect();
  ASSERT_EQ(sim("sync").status, 0);
  EXPECT_EQ(read_file(save)[0x10], '\x5A') << "sync writes the contents back while the daemon runs";
  ASSERT_EQ(sim("stop").status, 0);
  const std::string back = read_file(save);
  // The size is asserted before the bytes are looked at, as indexing a shorter string would be out
  // of range. The neighbour at 0x11 must still be 0xFF, which shows that just the one byte
  // changed.
  ASSERT_EQ(back.size(), 32768u);
  EXPECT_EQ(back[0x10], '\x5A');
  EXPECT_EQ(back[0x11], '\xFF');
}

// Boots the echo fixture and has it store `value` at save offset `offset`.
void store_save_byte(WireClient& c, uint32_t offset, uint32_t value) {
  // A failed ASSERT in here leaves only this function: the failure is recorded, but the calling
  // test goes on. The client must be connected already, and the target is booted from the start.
  const std::string image = read_file(ECHO_BLOCK_FIXTURE);
  host_resync(c);
  std::vector<uint32_t> words((image.size() + 3) / 4);
  std::memcpy(words.data(), image.data(), image.size());
  ASSERT_TRUE(c.write_words({static_cast<uint32_t>(image.size())}));
  ASSERT_TRUE(c.write_words(words));
  ASSERT_TRUE(c.write_words({3, 0x0E000000 + offset, value}));
  // Waits until the program has armed a transfer again, which it does after the store; going on
  // earlier could miss the byte. The limit turns a target that never gets there into a failure
  // instead of a hang.
  int looks = 0;
  while (c.read_register(0) != 1u) ASSERT_LT(++looks, 1000);
}

TEST_F(DaemonTest, WriteBackReachesTheFileBehindALinkAndKeepsItsMode) {
  ASSERT_EQ(mkdir((root + "/saves").c_str(), 0755), 0);
  const std::string real = root + "/saves/real.sav", link = root + "/game.sav";
  // Filled with 0x11 and not with the erased value 0xFF, so that a byte kept from the file can be
  // told from one of a fresh save.
  std::ofstream(real, std::ios::binary) << std::string(32768, '\x11');
  ASSERT_EQ(chmod(real.c_str(), 0644), 0);
  // The link's target is relative and resolves from the link's own directory, root, wherever the
  // daemon runs.
  ASSERT_EQ(symlink("saves/real.sav", link.c_str()), 0);
  ASSERT_EQ(start("--rom none --save sram32k --save-file " + link).status, 0);
  WireClient c(dir + "/cable0");
  store_save_byte(c, 0x20, 0x5A);
  c.disconnect();
  ASSERT_EQ(sim("sync").status, 0);
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  // Asked of the real file, because mode_of does not follow links and would report the link's own
  // bits.
  EXPECT_EQ(mode_of(real), 0644u);
  const std::string back = read_file(real);
  ASSERT_EQ(back.size(), 32768u);
  EXPECT_EQ(back[0x20], '\x5A');
  EXPECT_EQ(back[0x21], '\x11');
}

TEST_F(DaemonTest, AContentsFileThatCouldNeverBeWrittenBackIsRefused) {
  // A directory that takes no new file. Root may write anywhere, so then the
  // daemon runs as nobody.
  const bool as_root = geteuid() == 0;
  const std::string files = root + "/ro";
  ASSERT_EQ(mkdir(files.c_str(), 0700), 0);
  std::ofstream(files + "/game.sav", std::ios::binary) << std::string(32768, '\xFF');
  std::string prefix;
  if (as_root) {
    // Others may now pass through root but not list it, which is enough for user 65534 to reach
    // its two directories.
    ASSERT_EQ(chmod(root.c_str(), 0711), 0);
    ASSERT_EQ(chown(files.c_str(), 65534, 65534), 0);
    // The save file itself belongs to the daemon's user and can be written. What must cause the
    // refusal is the directory, where no new file can be made.
    ASSERT_EQ(chown((files + "/game.sav").c_str(), 65534, 65534), 0);
    ASSERT_EQ(mkdir((root + "/nobody").c_str(), 0700), 0);
    ASSERT_EQ(chown((root + "/nobody").c_str(), 65534, 65534), 0);
    prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  // Comes last: without root, the save file could not have been created in a directory that is
  // already read-only.
  ASSERT_EQ(chmod(files.c_str(), 0500), 0);
  const CommandResult r = run(prefix + TETHRA_SIM + " start --rom none --save sram32k --save-file " + files +
                              "/game.sav --dir '" + root + "/nobody'");
  if (r.status == 0) run(prefix + TETHRA_SIM + " stop --dir '" + root + "/nobody'");  // not left running
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("could never be written back"), std::string::npos) << r.err;
  EXPECT_EQ(count_lines(r.err), 1) << r.err;
}

TEST_F(DaemonTest, AFailedWriteBackAtStopKeepsTheContents) {
  const std::string files = root + "/sub";
  ASSERT_EQ(mkdir(files.c_str(), 0700), 0);
  ASSERT_EQ(start("--rom none --save sram32k --save-file " + files + "/game.sav").status, 0);
  WireClient c(dir + "/cable0");
  store_save_byte(c, 0x30, 0xA5);
  c.disconnect();
  // The daemon was given the path under the old name, so from here on its write-back has no
  // directory to go to, while the save in its memory holds the new byte.
  ASSERT_EQ(rename(files.c_str(), (root + "/moved").c_str()), 0);  // the file's directory is gone
  const CommandResult r = sim("stop");
  EXPECT_NE(r.status, 0);
  const std::string kept = dir + "/game.sav.unsaved";
  EXPECT_NE(r.err.find(kept), std::string::npos) << r.err;
  EXPECT_EQ(count_lines(r.err), 1) << r.err;
  const std::string back = read_file(kept);
  ASSERT_EQ(back.size(), 32768u);
  EXPECT_EQ(back[0x30], '\xA5');
  EXPECT_FALSE(daemon_answers()) << "stopped all the same";
}

TEST_F(DaemonTest, ARelativePathInAControlLineIsTheClients) {
  ASSERT_EQ(start().status, 0);
  const std::string work = root + "/work";
  ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
  // A raw control line with a relative path, as a script might send it, from
  // a client in another directory than the daemon's.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The working directory changes in the child alone, so the test process keeps its own. The exit
  // codes tell failures apart: 1 for another reply than "ok", 2 for no directory or connection, 3
  // for a failed send.
  if (child == 0) {
    WireClient control;
    if (chdir(work.c_str()) != 0 || !control.connect_to(dir + "/control")) _exit(2);
    const std::string line = "screenshot shot.png\n";
    if (!control.send_raw(std::vector<uint8_t>(line.begin(), line.end()))) _exit(3);
    std::vector<uint8_t> reply;
    _exit(control.receive(reply, 3) && reply == std::vector<uint8_t>{'o', 'k', '\n'} ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // mode_of gives 0 for a missing file, so this checks that the picture was made in the client's
  // directory.
  EXPECT_NE(mode_of(work + "/shot.png"), 0u);
}

TEST_F(DaemonTest, ASignalStopsTheDaemonAndWritesTheCartridgeBack) {
  const std::string save = root + "/game.sav";
  ASSERT_EQ(start("--rom none --save sram32k --save-file " + save).status, 0);
  ASSERT_GT(daemon_pid, 0);
  // The start has already created this file, so its mere presence would prove nothing. Removed
  // here, it can only come back through the write-back at the signal.
  ASSERT_EQ(unlink(save.c_str()), 0);
  ASSERT_EQ(kill(daemon_pid, SIGTERM), 0);
  // Its sockets go last, after the write-back (the bound is only a hang guard).
  for (int looks = 0; mode_of(dir + "/cable0") != 0; ++looks) {
    ASSERT_LT(looks, 1000) << "still serving 10 s after SIGTERM";
    usleep(10000);
  }
  EXPECT_EQ(read_file(save), std::string(32768, '\xFF'));
  EXPECT_FALSE(daemon_answers());
}

}  // namespace
