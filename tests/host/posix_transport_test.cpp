// The Linux transport against a socket that plays the virtual cable: which
// socket discovery takes, and the frames on the wire, byte for byte.
#include "posix_transport.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "scripted_cable.h"
#include "test_files.h"

namespace {

int listening_socket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool read_exactly(int fd, std::vector<std::uint8_t>& into, std::size_t n) {
  while (n > 0) {
    std::uint8_t chunk[65536];
    const ssize_t got = recv(fd, chunk, std::min(n, sizeof chunk), 0);
    if (got <= 0) return false;
    into.insert(into.end(), chunk, chunk + got);
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

// The listening socket "cable0" in the cable socket directory under `files`.
int cable0_in(TestFiles& files) {
  std::filesystem::create_directories(files.path("tethra"));
  return listening_socket(files.path("tethra/cable0"));
}

// Points discovery at a directory of the test's own for as long as it lives.
class RuntimeDirectory {
 public:
  explicit RuntimeDirectory(const std::string& path) {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    had_old_ = old != nullptr;
    if (had_old_) old_ = old;
    setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
  }
  ~RuntimeDirectory() {
    if (had_old_)
      setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }

 private:
  bool had_old_ = false;
  std::string old_;
};

}  // namespace

TEST(PosixTransport, FindsTheFirstCableSocketThatAcceptsAndSpeaksTheFrames) {
  TestFiles files;
  RuntimeDirectory runtime(files.path(""));
  const std::string directory = files.path("tethra");
  std::filesystem::create_directories(directory);
  // Before "cable" in name order, but not a cable: never taken.
  const int other = listening_socket(directory + "/abc");
  // A cable name that accepts nothing (a plain file): passed over.
  std::ofstream(directory + "/cable0") << "";
  const int cable = listening_socket(directory + "/cable1");
  ASSERT_GE(cable, 0);
  ASSERT_GE(other, 0);

  std::vector<std::uint8_t> received;
  const std::vector<std::uint8_t> big = pattern_bytes(300000);
  std::thread server([&] {
    const int client = accept(cable, nullptr, nullptr);
    if (client < 0) return;
    const std::uint8_t zero[4] = {}, value[4] = {0x44, 0x4F, 0x4E, 0x45};
    for (int i = 0; i < 3; ++i) {
      if (!read_exactly(client, received, 6)) break;
      send(client, zero, 4, 0);
    }
    read_exactly(client, received, 8);
    read_exactly(client, received, 6);
    send(client, value, 4, 0);
    read_exactly(client, received, 6 + big.size());
    read_exactly(client, received, 6);
    send(client, zero, 4, 0);
    close(client);
  });

  slotio::PosixTransport transport;
  ASSERT_TRUE(transport.open());
  const std::uint8_t message[2] = {0x03, 0x01};
  EXPECT_TRUE(transport.write(0, message, 2));
  std::uint8_t reply[4] = {};
  EXPECT_TRUE(transport.read(1, reply, 4));
  EXPECT_EQ(hex_bytes(reply, 4), "44 4F 4E 45");
  EXPECT_TRUE(transport.write(2, big.data(), big.size()));
  server.join();

  ASSERT_EQ(received.size(), 18u + 8 + 6 + 6 + big.size() + 6);
  // The pipes' set-up in the order 0, 2, 1, each with the control code 0x00220008.
  EXPECT_EQ(hex_bytes(received.data(), 18), "03 00 08 00 22 00 03 02 08 00 22 00 03 01 08 00 22 00");
  EXPECT_EQ(hex_bytes(received.data() + 18, 8), "01 00 02 00 00 00 03 01");
  EXPECT_EQ(hex_bytes(received.data() + 26, 6), "02 01 04 00 00 00");
  EXPECT_EQ(hex_bytes(received.data() + 32, 6), "01 02 E0 93 04 00");
  EXPECT_TRUE(std::equal(big.begin(), big.end(), received.begin() + 38));
  // The pipe-2 write returns once the cable has answered the control call behind it.
  EXPECT_EQ(hex_bytes(received.data() + 38 + big.size(), 6), "03 02 08 00 22 00");

  // The cable went away: reads and writes fail instead of hanging or killing the tool.
  EXPECT_FALSE(transport.read(1, reply, 4));
  EXPECT_FALSE(transport.write(0, message, 2));
  close(cable);
  close(other);
}

// A cable slow to answer the set-up is said to be in use after a second, once
// in a run however often the run opens it again.
TEST(PosixTransport, SaysOnceARunThatTheCableIsInUse) {
  TestFiles files;
  RuntimeDirectory runtime(files.path(""));
  const int cable = cable0_in(files);
  ASSERT_GE(cable, 0);
  std::thread server([&] {
    for (int opening = 0; opening < 2; ++opening) {
      const int client = accept(cable, nullptr, nullptr);
      if (client < 0) return;
      const std::uint8_t zero[4] = {};
      std::vector<std::uint8_t> setup;
      for (int pipe = 0; pipe < 3 && read_exactly(client, setup, 6); ++pipe) {
        if (pipe == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1300));
        send(client, zero, 4, 0);
      }
      close(client);
    }
  });
  std::ostringstream notices;
  slotio::PosixTransport transport(&notices);
  EXPECT_TRUE(transport.open());
  EXPECT_TRUE(transport.reopen());
  server.join();
  close(cable);
  EXPECT_EQ(notices.str(), "The cable is in use by another run of slotio; waiting until it is free.\n");
}

// A read that timed out and is taken back keeps every byte the cable sent for
// it: those that came before the time-out, and one that was on its way when
// the read was given up, which the abort's count says is the cable's. The
// reads after the reopen get them first, in order. A busy cable may answer
// the abort seconds later; its bytes are kept all the same.
TEST(PosixTransport, ATakenBackReadKeepsTheBytesThatCame) {
  for (const int answer_after_ms : {0, 2500}) {
    SCOPED_TRACE("the abort answered after " + std::to_string(answer_after_ms) + " ms");
    TestFiles files;
    RuntimeDirectory runtime(files.path(""));
    const int cable = cable0_in(files);
    ASSERT_GE(cable, 0);
    std::vector<std::uint8_t> abort_frame;
    std::thread server([&] {
      const std::uint8_t zero[4] = {};
      const int client = accept(cable, nullptr, nullptr);
      std::vector<std::uint8_t> frames;
      for (int pipe = 0; pipe < 3 && read_exactly(client, frames, 6); ++pipe) send(client, zero, 4, 0);
      read_exactly(client, frames, 6);  // the read of 12 bytes
      send(client, "AAAA", 4, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      send(client, "BBBB", 4, 0);  // after the time-out
      read_exactly(client, abort_frame, 6);
      std::this_thread::sleep_for(std::chrono::milliseconds(answer_after_ms));
      const std::uint8_t rest[8] = {0, 0, 0, 0, 8, 0, 0, 0};  // 4 bytes never sent; 8 were the cable's
      send(client, rest, 8, MSG_NOSIGNAL);  // a transport that gave up has closed its end
      const int again = accept(cable, nullptr, nullptr);
      for (int pipe = 0; pipe < 3 && read_exactly(again, frames, 6); ++pipe) send(again, zero, 4, 0);
      read_exactly(again, frames, 6);  // the read of the 4 bytes still owed
      send(again, "CCCC", 4, 0);
      close(again);
      close(client);
    });
    slotio::PosixTransport transport;
    ASSERT_TRUE(transport.open());
    std::uint8_t data[12] = {};
    EXPECT_EQ(transport.read_within(1, data, 12, 100), slotio::Transport::ReadResult::TIMED_OUT);
    EXPECT_TRUE(transport.reopen());
    std::uint8_t word[4] = {}, rest[8] = {};
    EXPECT_TRUE(transport.read(1, word, 4));
    EXPECT_TRUE(transport.read(1, rest, 8));
    server.join();
    close(cable);
    EXPECT_EQ(hex_bytes(abort_frame.data(), abort_frame.size()), "03 01 41 42 4C 53");
    EXPECT_EQ(std::string(word, word + 4), "AAAA");
    EXPECT_EQ(std::string(rest, rest + 8), "BBBBCCCC");
  }
}

// A cable that answers the abort with a count it cannot have (more than it
// sent) leaves the bytes of the read unknown: the reopen fails rather than let
// the run go on with the words after them taken for theirs.
TEST(PosixTransport, AnImpossibleAbortCountFailsTheReopen) {
  TestFiles files;
  RuntimeDirectory runtime(files.path(""));
  const int cable = cable0_in(files);
  ASSERT_GE(cable, 0);
  std::thread server([&] {
    const std::uint8_t zero[4] = {};
    const int client = accept(cable, nullptr, nullptr);
    std::vector<std::uint8_t> frames;
    for (int pipe = 0; pipe < 3 && read_exactly(client, frames, 6); ++pipe) send(client, zero, 4, 0);
    read_exactly(client, frames, 6);  // the read of 4 bytes
    read_exactly(client, frames, 6);  // the abort
    const std::uint8_t rest[8] = {0, 0, 0, 0, 9, 0, 0, 0};
    send(client, rest, 8, 0);
    close(client);
  });
  slotio::PosixTransport transport;
  ASSERT_TRUE(transport.open());
  std::uint8_t data[4] = {};
  EXPECT_EQ(transport.read_within(1, data, 4, 100), slotio::Transport::ReadResult::TIMED_OUT);
  EXPECT_FALSE(transport.reopen());
  server.join();
  close(cable);
}

TEST(PosixTransport, NoSocketDirectoryMeansNoCable) {
  TestFiles files;
  RuntimeDirectory runtime(files.path(""));
  slotio::PosixTransport transport;
  EXPECT_FALSE(transport.open());
}

// Under /tmp the cable directory has a name that anyone can predict and take
// first. A cable socket that another user serves is passed over as if nothing
// answered there, since a cable can have the tool write the user's files.
TEST(PosixTransport, PassesOverACableSocketThatAnotherUserServes) {
  if (geteuid() != 0) GTEST_SKIP() << "serving a socket as another user needs root";
  TestFiles files;
  RuntimeDirectory runtime(files.path(""));
  const std::string directory = files.path("tethra");
  std::filesystem::create_directories(directory);
  const std::string path = directory + "/cable0";

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t server = fork();
  ASSERT_GE(server, 0);
  if (server == 0) {
    // The peer's user is the one that called listen(): bind as root, listen as nobody.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const char listening = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                           setgid(65534) == 0 && setuid(65534) == 0 && listen(fd, 4) == 0;
    if (write(ready[1], &listening, 1) != 1) _exit(1);
    // Whatever connects is dropped, so a client that does not check fails its
    // test by opening instead of waiting for ever on the pipes' set-up.
    for (;;) {
      const int client = accept(fd, nullptr, nullptr);
      if (client >= 0) close(client);
    }
  }
  char listening = 0;
  ASSERT_EQ(read(ready[0], &listening, 1), 1);
  close(ready[0]);
  close(ready[1]);

  slotio::PosixTransport transport;
  const bool opened = transport.open();
  kill(server, SIGKILL);
  waitpid(server, nullptr, 0);
  ASSERT_TRUE(listening) << "the other user's socket did not listen";
  EXPECT_FALSE(opened);
}
