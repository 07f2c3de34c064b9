#include "relay_socket.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <vector>

#include "cable_socket_wire.h"
#include "little_endian.h"
#include "tethra_protocol.h"

namespace bridge {

namespace {

// How often a wait for the cable looks whether the run is still there.
constexpr long CLIENT_CHECK_US = 20000;

}  // namespace

RelaySocket::~RelaySocket() {
  if (socket_ != INVALID_SOCKET) closesocket(socket_);
  if (closed_ != nullptr) CloseHandle(closed_);
}

bool RelaySocket::open(std::uint16_t port) {
  socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket_ == INVALID_SOCKET) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
  // Every exchange is a small frame and its answer; none may wait for a fuller segment.
  const BOOL no_delay = TRUE;
  setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&no_delay), sizeof no_delay);
  closed_ = WSACreateEvent();
  // This also makes the socket non-blocking; the transfers below wait with select().
  if (closed_ == nullptr || WSAEventSelect(socket_, closed_, FD_CLOSE) != 0) return false;

  for (const int pipe : {tethra::PIPE_MSG, tethra::PIPE_OUT, tethra::PIPE_IN}) {
    std::uint8_t answer[4];
    std::size_t got = 0;
    if (!frame(tethra::WIRE_CONTROL, pipe, tethra::IOCTL_PIPE_SETUP, nullptr, 0) ||
        receive_all(answer, sizeof answer, got) != Received::ALL) {
      return false;
    }
  }
  return true;
}

bool RelaySocket::write_pipe(int pipe, const void* data, std::size_t n) {
  return frame(tethra::WIRE_WRITE, pipe, static_cast<std::uint32_t>(n), data, n);
}

long RelaySocket::read_pipe1(void* data, std::size_t n) {
  if (!frame(tethra::WIRE_READ, tethra::PIPE_IN, static_cast<std::uint32_t>(n), nullptr, 0)) return -1;
  std::size_t got = 0;
  switch (receive_all(data, n, got)) {
    case Received::ALL:
      return static_cast<long>(n);
    case Received::CLIENT_GONE:
      // The bytes the cable sent for a read the run no longer waits for are
      // still the cable's pipe 1: a run that reopens the cable reads them
      // first, as it would from the cable itself.
      return abort_read(static_cast<std::uint8_t*>(data), n, got);
    case Received::CABLE_GONE:
      break;
  }
  return -1;
}

long RelaySocket::abort_read(std::uint8_t* data, std::size_t n, std::size_t got) {
  // The cable answers the abort with the rest of the read's length (its own
  // bytes, then zeros) and the count of its own bytes, however far the read
  // had come.
  std::vector<std::uint8_t> rest(n - got + 4);
  std::size_t ignored = 0;
  if (!frame(tethra::WIRE_CONTROL, tethra::PIPE_IN, tethra::WIRE_ABORT_READ, nullptr, 0) ||
      receive_all(rest.data(), rest.size(), ignored, false) != Received::ALL)
    return -1;
  const std::uint32_t from_cable = tethra::get_le32(rest.data() + rest.size() - 4);
  if (from_cable < got || from_cable > n) return -1;
  std::copy_n(rest.begin(), from_cable - got, data + got);
  return static_cast<long>(from_cable);
}

bool RelaySocket::wait_until_taken() {
  std::uint8_t answer[4];
  std::size_t got = 0;
  return frame(tethra::WIRE_CONTROL, tethra::PIPE_OUT, tethra::IOCTL_PIPE_SETUP, nullptr, 0) &&
         receive_all(answer, sizeof answer, got) == Received::ALL;
}

bool RelaySocket::frame(std::uint8_t type, int pipe, std::uint32_t value, const void* data, std::size_t n) {
  std::uint8_t header[tethra::WIRE_HEADER_SIZE];
  header[0] = type;
  header[1] = static_cast<std::uint8_t>(pipe);
  tethra::put_le32(header + 2, value);
  return send_all(header, sizeof header) && send_all(data, n);
}

bool RelaySocket::send_all(const void* data, std::size_t n) {
  const char* at = static_cast<const char*>(data);
  while (n > 0) {
    const int sent = send(socket_, at, static_cast<int>(n), 0);
    if (sent > 0) {
      at += sent;
      n -= static_cast<std::size_t>(sent);
      continue;
    }
    if (sent == 0 || WSAGetLastError() != WSAEWOULDBLOCK) return false;
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(socket_, &writable);
    timeval wait{0, CLIENT_CHECK_US};
    if (select(0, nullptr, &writable, nullptr, &wait) == 0 && client_gone_()) return false;
  }
  return true;
}

RelaySocket::Received RelaySocket::receive_all(void* data, std::size_t n, std::size_t& got, bool until_client_gone) {
  char* at = static_cast<char*>(data);
  got = 0;
  while (got < n) {
    const int r = recv(socket_, at + got, static_cast<int>(n - got), 0);
    if (r > 0) {
      got += static_cast<std::size_t>(r);
      continue;
    }
    if (r == 0 || WSAGetLastError() != WSAEWOULDBLOCK) return Received::CABLE_GONE;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket_, &readable);
    timeval wait{0, CLIENT_CHECK_US};
    if (select(0, &readable, nullptr, nullptr, &wait) == 0 && until_client_gone && client_gone_())
      return Received::CLIENT_GONE;
  }
  return Received::ALL;
}

}  // namespace bridge
