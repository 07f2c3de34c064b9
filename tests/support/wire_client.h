// A client of tethra-sim's cable socket for the tests and the benchmark: the
// three frames of the wire, and reads with a deadline so a test never hangs.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class WireClient {
 public:
  WireClient() = default;
  explicit WireClient(const std::string& path) { connect_to(path); }
  ~WireClient() { disconnect(); }
  WireClient(const WireClient&) = delete;
  WireClient& operator=(const WireClient&) = delete;

  bool connect_to(const std::string& path) {
    disconnect();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd_ < 0) return false;
    if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      disconnect();
      return false;
    }
    return true;
  }
  void disconnect() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  bool connected() const { return fd_ >= 0; }

  bool send_raw(const std::vector<uint8_t>& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  bool write_pipe(uint8_t pipe, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> frame = header(0x01, pipe, static_cast<uint32_t>(bytes.size()));
    frame.insert(frame.end(), bytes.begin(), bytes.end());
    return send_raw(frame);
  }
  bool message(const std::vector<uint8_t>& m) { return write_pipe(0, m); }
  bool request_read(uint32_t n) { return send_raw(header(0x02, 1, n)); }

  // Exactly n bytes, or false when the deadline passes or the daemon closes.
  bool receive(std::vector<uint8_t>& out, std::size_t n, int timeout_ms = 20000) {
    out.assign(n, 0);
    std::size_t got = 0;
    while (got < n) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, timeout_ms) <= 0) return false;
      const ssize_t r = recv(fd_, out.data() + got, n - got, 0);
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  }
  bool read_pipe1(std::vector<uint8_t>& out, uint32_t n, int timeout_ms = 20000) {
    return request_read(n) && receive(out, n, timeout_ms);
  }
  // A word from pipe 1, or `fail` when it does not come.
  uint32_t read_word(int timeout_ms = 20000, uint32_t fail = 0xDEADDEAD) {
    std::vector<uint8_t> b;
    if (!read_pipe1(b, 4, timeout_ms)) return fail;
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
  }
  uint32_t read_register(uint8_t index) {
    if (!message({0x03, index})) return 0xDEADDEAD;
    return read_word();
  }
  bool write_register(uint8_t index, uint32_t value) {
    std::vector<uint8_t> m = {0x03, static_cast<uint8_t>(index + 0x80)};
    append_le32(m, value);
    if (!message(m)) return false;
    std::vector<uint8_t> ack;
    return read_pipe1(ack, 4);
  }
  bool write_words(const std::vector<uint32_t>& words) {
    if (!message({0x02, static_cast<uint8_t>(words.size()), static_cast<uint8_t>(words.size() >> 8)})) return false;
    std::vector<uint8_t> bytes;
    for (uint32_t w : words) append_le32(bytes, w);
    return write_pipe(2, bytes);
  }
  // The control call; the answer word, or 0xDEADDEAD when none comes.
  uint32_t pipe_setup(uint8_t pipe, uint32_t code = 0x00220008) {
    std::vector<uint8_t> frame = header(0x03, pipe, code);
    std::vector<uint8_t> b;
    if (!send_raw(frame) || !receive(b, 4)) return 0xDEADDEAD;
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
  }
  // True when the daemon has closed this connection (seen within the deadline).
  bool closed_by_peer(int timeout_ms = 20000) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    uint8_t b;
    const ssize_t r = recv(fd_, &b, 1, 0);
    // A close with our bytes still unread arrives as a reset.
    return r == 0 || (r < 0 && errno == ECONNRESET);
  }

  static void append_le32(std::vector<uint8_t>& v, uint32_t w) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }

 private:
  static std::vector<uint8_t> header(uint8_t type, uint8_t pipe, uint32_t value) {
    std::vector<uint8_t> h = {type, pipe};
    append_le32(h, value);
    return h;
  }
  int fd_ = -1;
};
