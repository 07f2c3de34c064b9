// tethra-sim against clients that do what slotio never does: read parts of
// words, flood messages without reading, announce data that never comes,
// hold a control connection open without a command. The daemon stays small
// and answering, and the next slotio run works.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "daemon_harness.h"
#include "wire_client.h"

namespace {

constexpr std::size_t MB = 1 << 20;

class HostileClientTest : public DaemonTest {
 protected:
  // Resident memory of the daemon, in bytes.
  std::size_t daemon_rss() {
    std::istringstream status(read_file("/proc/" + std::to_string(daemon_pid) + "/status"));
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
    return 0;
  }

  // Sends `unit` again and again without reading, until `limit` bytes went
  // out or the daemon has taken nothing for 300 ms. Returns the bytes sent.
  static std::size_t flood(int fd, const std::vector<uint8_t>& unit, std::size_t limit) {
    std::vector<uint8_t> block;
    while (block.size() < 64 * 1024) block.insert(block.end(), unit.begin(), unit.end());
    std::size_t sent = 0, at = 0;
    while (sent < limit) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, 300) <= 0) break;
      const ssize_t n = send(fd, block.data() + at, block.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
      at = (at + static_cast<std::size_t>(n)) % block.size();
    }
    return sent;
  }

  static int raw_connect(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }
};

TEST_F(HostileClientTest, Pipe1MovesOnlyWholeWords) {
  ASSERT_EQ(start("--rom none --save none").status, 0);
  for (const char* count : {"6", "1", "4 bogus"}) {
    SCOPED_TRACE(count);
    const CommandResult r = sim(std::string("inject stray-bytes ") + count);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  EXPECT_NE(sim("status").out.find("pipe 1: 0 bytes waiting"), std::string::npos) << "nothing was injected";

  ASSERT_EQ(sim("inject stray-bytes 4").status, 0);
  for (uint32_t part : {1u, 2u, 3u, 5u}) {
    SCOPED_TRACE(part);
    WireClient c(dir + "/cable0");
    ASSERT_TRUE(c.request_read(part));
    EXPECT_TRUE(c.closed_by_peer());
  }
  WireClient c(dir + "/cable0");
  EXPECT_EQ(c.read_word(), 0xEEEEEEEEu) << "the stray word is still whole";
  EXPECT_EQ(c.read_register(0), 4u);
}

TEST_F(HostileClientTest, FloodsStayWithinBoundsAndTheNextRunWorks) {
  // Live memory is what is bounded: the address sanitizer's quarantine of
  // freed blocks would count every allocation the run made.
  setenv("ASAN_OPTIONS", "quarantine_size_mb=0", 1);
  ASSERT_EQ(start("--time-scale 0.01").status, 0);
  unsetenv("ASAN_OPTIONS");
  ASSERT_GT(daemon_pid, 0);
  std::ofstream(root + "/one.bin") << 'x';
  const CommandResult cold = slotio("sw one.bin");
  ASSERT_NE(cold.out.find("FLASH ROM SIZE=0x2000000\nFLASH1M SIZE=0x20000\n"), std::string::npos) << cold.out;
  const std::size_t before = daemon_rss();
  ASSERT_GT(before, 0u);

  // The daemon's resident memory grows by less than this, however much a client sends.
  constexpr std::size_t BOUND = 16 * MB;
  {
    // Register reads, never read: 4 bytes of pipe 1 each.
    const int fd = raw_connect(dir + "/cable0");
    ASSERT_GE(fd, 0);
    const std::size_t sent = flood(fd, {0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00}, 64 * MB);
    EXPECT_LT(sent, 64 * MB) << "the daemon stops taking messages";
    EXPECT_LT(daemon_rss(), before + BOUND);
    close(fd);
  }
  {
    // Data for MSG_WRITEs that the monitor never takes, then command records
    // behind a MSG_WRITE whose data never comes.
    const int fd = raw_connect(dir + "/cable0");
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> write = {0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0xFF,
                                  0xFF, 0x01, 0x02, 0xFC, 0xFF, 0x03, 0x00};
    write.resize(write.size() + 0x3FFFC, 0x5A);
    flood(fd, write, 1 * MB);
    EXPECT_LT(daemon_rss(), before + BOUND);
    std::vector<uint8_t> record = {0x01, 0x00, 0x12, 0x00, 0x00, 0x00, 0x00, 0x04};
    record.resize(record.size() + 16, 0);
    const std::vector<uint8_t> announce = {0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0xFF, 0xFF};
    ASSERT_EQ(send(fd, announce.data(), announce.size(), MSG_NOSIGNAL), static_cast<ssize_t>(announce.size()));
    flood(fd, record, 64 * MB);
    EXPECT_LT(daemon_rss(), before + BOUND);
    close(fd);
  }
  const CommandResult next = slotio("sw one.bin");
  EXPECT_NE(next.out.find("FLASH ROM SIZE=0x2000000\nFLASH1M SIZE=0x20000\n"), std::string::npos) << next.out;
  const CommandResult warm = slotio("sw one.bin");
  EXPECT_NE(warm.out.find("FLASH ROM SIZE=0x2000000\nFLASH1M SIZE=0x20000\n"), std::string::npos) << warm.out;
  std::printf("daemon resident memory: %zu KB before the floods, %zu KB after\n", before / 1024, daemon_rss() / 1024);
}

TEST_F(HostileClientTest, ASilentControlClientDoesNotHoldTheCableUp) {
  ASSERT_EQ(start().status, 0);
  const int control = raw_connect(dir + "/control");
  ASSERT_GE(control, 0);
  ASSERT_EQ(send(control, "sta", 3, MSG_NOSIGNAL), 3);  // and never the rest of the line
  WireClient c(dir + "/cable0");
  ASSERT_TRUE(c.message({0x03, 0x00}));
  EXPECT_EQ(c.read_word(1000), 4u) << "served while the control client is silent";
  EXPECT_TRUE(daemon_answers()) << "and other control clients too";
  close(control);
}

}  // namespace
