#include "posix_transport.h"

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "cable_socket_wire.h"
#include "console.h"
#include "little_endian.h"
#include "posix/cable_socket_dir.h"
#include "posix/socket_peer.h"
#include "tethra_protocol.h"

namespace slotio {

namespace {

using tethra::WIRE_CONTROL;
using tethra::WIRE_HEADER_SIZE;
using tethra::WIRE_READ;
using tethra::WIRE_WRITE;

// The frame's length keeps a message whole on the stream; a frame no longer
// than the longest message goes out with its header in one send, so each
// message costs one system call rather than two.
constexpr std::size_t FRAME_LARGEST_MESSAGE = tethra::MSG_READ_LONG_SIZE;  // the longest message

std::vector<std::string> cable_socket_names(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return names;
  const std::size_t prefix_length = std::strlen(tethra::CABLE_SOCKET_PREFIX);
  while (const dirent* entry = readdir(dir)) {
    if (std::strncmp(entry->d_name, tethra::CABLE_SOCKET_PREFIX, prefix_length) == 0) names.push_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

int connect_to(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int result;
  do {
    result = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  // A cable of another user is no cable of ours: through the host I/O service
  // a cable can have the tool open and write the user's files.
  if (result != 0 || !tethra::peer_is_same_user(fd)) {
    close(fd);
    return -1;
  }
  return fd;
}

// What the interrupt handler needs, kept where it can read it without
// allocating: the connected socket and the path of the cable it reached.
volatile int g_interrupt_socket = -1;
char g_interrupt_path[sizeof(sockaddr_un::sun_path)];

}  // namespace

PosixTransport::~PosixTransport() {
  if (socket_ >= 0) close(socket_);
  if (g_interrupt_socket == socket_) g_interrupt_socket = -1;
}

bool PosixTransport::open() {
  const std::string directory = tethra::cable_socket_dir();
  std::string path;
  for (const std::string& name : cable_socket_names(directory)) {
    path = directory + "/" + name;
    socket_ = connect_to(path);
    if (socket_ >= 0) break;
  }
  if (socket_ < 0) return false;

  // As on the real cable, each pipe is set up in the order 0, 2, 1; like
  // there, the answer is not looked at (a dead connection fails the next
  // exchange with a clear message).
  for (const int pipe : {tethra::PIPE_MSG, tethra::PIPE_OUT, tethra::PIPE_IN}) {
    std::uint8_t answer[4];
    if (!send_frame(WIRE_CONTROL, pipe, tethra::IOCTL_PIPE_SETUP, nullptr, 0)) continue;
    // The cable serves one run at a time; the next waits until it is done.
    // Once a run: a reopened cable (a read taken back, the cold path after
    // a failed warm one) waits without saying it again.
    const bool first = pipe == tethra::PIPE_MSG && notices_ != nullptr && !said_in_use_;
    if (receive_all(answer, sizeof answer, first ? CABLE_IN_USE_NOTICE_MS : -1) == ReadResult::TIMED_OUT) {
      print(*notices_, "The cable is in use by another run of slotio; waiting until it is free.\n");
      said_in_use_ = true;
      receive_all(answer, sizeof answer);
    }
  }
  // Only a run the cable serves may have left the monitor in the middle of a
  // command: an interrupt while waiting leaves the cable to the run it serves.
  g_interrupt_socket = -1;
  std::memcpy(g_interrupt_path, path.c_str(), path.size() + 1);  // connect_to checked the length
  g_interrupt_socket = socket_;
  return true;
}

bool PosixTransport::write(int pipe, const void* data, std::size_t n) {
  return write_within(pipe, data, n, 0) == ReadResult::DONE;
}

Transport::ReadResult PosixTransport::write_within(int pipe, const void* data, std::size_t n, unsigned milliseconds) {
  if (pipe != tethra::PIPE_MSG && pipe != tethra::PIPE_OUT) return ReadResult::FAILED;
  if (!send_frame(WIRE_WRITE, pipe, static_cast<std::uint32_t>(n), data, n)) return ReadResult::FAILED;
  if (pipe == tethra::PIPE_MSG) return ReadResult::DONE;
  // The cable answers a control call only once it has taken everything sent
  // before it, so pipe-2 data goes at the pace at which the cable takes it,
  // as on the real cable, and a run never ends with data still on its way
  // (the cable abandons what a host that has gone left untaken).
  std::uint8_t answer[4];
  if (!send_frame(WIRE_CONTROL, pipe, tethra::IOCTL_PIPE_SETUP, nullptr, 0)) return ReadResult::FAILED;
  return receive_all(answer, sizeof answer, milliseconds == 0 ? -1 : static_cast<int>(milliseconds));
}

bool PosixTransport::read(int pipe, void* data, std::size_t n) {
  return read_within(pipe, data, n, 0) == ReadResult::DONE;
}

Transport::ReadResult PosixTransport::read_within(int pipe, void* data, std::size_t n, unsigned milliseconds) {
  if (pipe != tethra::PIPE_IN) return ReadResult::FAILED;
  // Bytes of a read taken back come first, as they would from pipe 1.
  auto* at = static_cast<std::uint8_t*>(data);
  const std::size_t early = std::min(n, taken_back_.size());
  std::copy_n(taken_back_.begin(), early, at);
  taken_back_.erase(taken_back_.begin(), taken_back_.begin() + static_cast<std::ptrdiff_t>(early));
  if (early == n) return ReadResult::DONE;
  const std::size_t asked = n - early;
  if (!send_frame(WIRE_READ, pipe, static_cast<std::uint32_t>(asked), nullptr, 0)) return ReadResult::FAILED;
  std::size_t got = 0;
  const ReadResult result =
      receive_all(at + early, asked, milliseconds == 0 ? -1 : static_cast<int>(milliseconds), &got);
  if (result == ReadResult::TIMED_OUT) {
    // The caller takes the read back (reopen()) as if nothing had come: what
    // did come waits here for the reads after it, and the cable may still
    // send the rest of the read.
    taken_back_.insert(taken_back_.begin(), at, at + early + got);
    read_owed_ = asked - got;
    read_got_ = got;
  }
  return result;
}

bool PosixTransport::reopen() {
  const bool in_step = socket_ < 0 || read_owed_ == 0 || abort_read();
  if (socket_ >= 0) {
    g_interrupt_socket = -1;
    close(socket_);
    socket_ = -1;
  }
  // A run that went on would count the lost bytes as never sent, and take
  // the words after them for theirs.
  return in_step && open();
}

// Ends the read that timed out on this connection. A close alone would lose
// the bytes that the cable sent after the time-out, before the close: the
// abort makes it send the rest of the read's length (zeros past its own
// bytes) and then the count of its own, so that every byte it took from pipe
// 1 for the read is kept.
bool PosixTransport::abort_read() {
  std::vector<std::uint8_t> rest(read_owed_ + 4);
  const std::size_t got_before = read_got_;
  read_owed_ = 0;
  if (!send_frame(WIRE_CONTROL, tethra::PIPE_IN, tethra::WIRE_ABORT_READ, nullptr, 0) ||
      receive_all(rest.data(), rest.size(), ABORT_ANSWER_MS) != ReadResult::DONE)
    return false;
  const std::uint32_t from_cable = tethra::get_le32(rest.data() + rest.size() - 4);
  if (from_cable < got_before || from_cable - got_before > rest.size() - 4) return false;
  taken_back_.insert(taken_back_.end(), rest.begin(), rest.begin() + (from_cable - got_before));
  return true;
}

void PosixTransport::mark_not_resident_on_interrupt() {
  const int old = g_interrupt_socket;
  if (old < 0) return;
  g_interrupt_socket = -1;
  close(old);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, g_interrupt_path, sizeof address.sun_path);
  // Non-blocking: a cable that takes no connection now is left alone.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    // One pipe-0 frame: the register write 0x03, 0x81, and the value 0.
    const std::uint8_t frame[WIRE_HEADER_SIZE + tethra::MSG_REGISTER_WRITE_SIZE] = {
        WIRE_WRITE,
        tethra::PIPE_MSG,
        tethra::MSG_REGISTER_WRITE_SIZE,
        0,
        0,
        0,
        tethra::MSG_REGISTER,
        tethra::MSG_REGISTER_WRITE + tethra::REG_RESIDENT,
        0,
        0,
        0,
        0};
    send(fd, frame, sizeof frame, MSG_NOSIGNAL);
  }
  close(fd);
}

bool PosixTransport::send_frame(std::uint8_t type, int pipe, std::uint32_t value, const void* data, std::size_t n) {
  if (socket_ < 0 || n > 0xFFFFFFFFu) return false;
  std::uint8_t frame[WIRE_HEADER_SIZE + FRAME_LARGEST_MESSAGE];
  frame[0] = type;
  frame[1] = static_cast<std::uint8_t>(pipe);
  tethra::put_le32(frame + 2, value);
  if (n <= FRAME_LARGEST_MESSAGE) {
    if (n > 0) std::memcpy(frame + WIRE_HEADER_SIZE, data, n);
    return send_all(frame, WIRE_HEADER_SIZE + n);
  }
  return send_all(frame, WIRE_HEADER_SIZE) && send_all(data, n);
}

bool PosixTransport::send_all(const void* data, std::size_t n) {
  const auto* at = static_cast<const std::uint8_t*>(data);
  while (n > 0) {
    // No SIGPIPE: a cable that went away is a failed write, reported as such.
    const ssize_t sent = send(socket_, at, n, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    at += sent;
    n -= static_cast<std::size_t>(sent);
  }
  return true;
}

Transport::ReadResult PosixTransport::receive_all(void* data, std::size_t n, int milliseconds, std::size_t* received) {
  auto* at = static_cast<std::uint8_t*>(data);
  if (received != nullptr) *received = 0;
  while (n > 0) {
    if (milliseconds >= 0) {
      pollfd p{socket_, POLLIN, 0};
      const int ready = poll(&p, 1, milliseconds);
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) return ReadResult::TIMED_OUT;
    }
    const ssize_t got = recv(socket_, at, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return ReadResult::FAILED;
    at += got;
    n -= static_cast<std::size_t>(got);
    if (received != nullptr) *received += static_cast<std::size_t>(got);
  }
  return ReadResult::DONE;
}

}  // namespace slotio
