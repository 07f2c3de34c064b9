#include "pipe_session.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "little_endian.h"
#include "relay_socket.h"
#include "tethra_protocol.h"

namespace bridge {

namespace {

// The most that one message announces: 65,535 words.
constexpr std::size_t LARGEST_TRANSFER = 4 * std::size_t{tethra::MSG_MAX_WORDS};
// Far more than the longest message (64 bytes), so that one read takes a whole one.
constexpr DWORD MESSAGE_BUFFER = 4096;

}  // namespace

namespace {
constexpr DWORD CLIENT_LOOK_MS = 100;
}  // namespace

CablePipes::~CablePipes() {
  for (HANDLE pipe : pipes_)
    if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
  for (HANDLE event : {done_, message_read_.overlapped.hEvent, reply_write_.overlapped.hEvent})
    if (event != nullptr) CloseHandle(event);
}

bool CablePipes::create(std::string& error) {
  data_.resize(LARGEST_TRANSFER);
  done_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  message_read_.overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  reply_write_.overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (done_ == nullptr || message_read_.overlapped.hEvent == nullptr || reply_write_.overlapped.hEvent == nullptr) {
    error = "cannot create an event";
    return false;
  }
  return create_instances(pipes_, true, error);
}

bool CablePipes::create_instances(HANDLE (&set)[3], bool first, std::string& error) {
  for (int pipe = 0; pipe < 3; ++pipe) {
    const std::string name = "\\\\.\\pipe\\if000pipe00" + std::to_string(pipe);
    // Pipe 0 keeps each of the tool's writes a message of its own. No
    // buffers: a write of the tool completes only once the bridge has taken
    // its bytes (as a USB transfer once the cable has), and a reply's write
    // only once the tool has read it.
    const DWORD type = pipe == tethra::PIPE_MSG ? PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE : PIPE_TYPE_BYTE;
    const DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    // Two instances: the next run's, listening while this run's are still open.
    set[pipe] = CreateNamedPipeA(name.c_str(), open_mode, type | PIPE_WAIT, 2, 0, 0, 0, nullptr);
    if (set[pipe] == INVALID_HANDLE_VALUE) {
      error = "cannot create the pipe " + name + " (" + std::to_string(GetLastError()) +
              "; another bridge in this prefix?)";
      return false;
    }
  }
  return true;
}

CablePipes::Transfer CablePipes::read_pipe(int pipe, void* data, DWORD n, DWORD& moved, HANDLE cable_closed) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = done_;
  ResetEvent(done_);
  const BOOL started = ReadFile(pipes_[pipe], data, n, nullptr, &overlapped);
  if (!started && GetLastError() != ERROR_IO_PENDING) return Transfer::PIPE_FAILED;
  const HANDLE events[2] = {done_, cable_closed};
  // A tool that closed its handles with a transfer pending (it abandoned a
  // reply it no longer waits for) ends the run, as a driver drops what a
  // closed pipe had left: Wine does not always fail the pending transfer.
  DWORD woken = WAIT_TIMEOUT;
  while (woken == WAIT_TIMEOUT) {
    woken = WaitForMultipleObjects(cable_closed != nullptr ? 2 : 1, events, FALSE, CLIENT_LOOK_MS);
    if (woken == WAIT_TIMEOUT && client_gone()) {
      CancelIoEx(pipes_[pipe], &overlapped);
      GetOverlappedResult(pipes_[pipe], &overlapped, &moved, TRUE);
      return Transfer::PIPE_FAILED;
    }
  }
  if (woken == WAIT_OBJECT_0 + 1) {
    CancelIoEx(pipes_[pipe], &overlapped);
    GetOverlappedResult(pipes_[pipe], &overlapped, &moved, TRUE);
    return Transfer::CABLE_CLOSED;
  }
  return GetOverlappedResult(pipes_[pipe], &overlapped, &moved, FALSE) ? Transfer::DONE : Transfer::PIPE_FAILED;
}

bool CablePipes::connect(int pipe) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = done_;
  ResetEvent(done_);
  if (ConnectNamedPipe(pipes_[pipe], &overlapped)) return true;
  switch (GetLastError()) {
    case ERROR_PIPE_CONNECTED:  // the tool opened it before the bridge got here
      return true;
    case ERROR_IO_PENDING: {
      DWORD unused;
      return GetOverlappedResult(pipes_[pipe], &overlapped, &unused, TRUE);
    }
    default:
      return false;
  }
}

bool CablePipes::client_gone() {
  DWORD available;
  return !PeekNamedPipe(pipes_[tethra::PIPE_MSG], nullptr, 0, nullptr, &available, nullptr);
}

void CablePipes::serve_one_run(std::uint16_t port) {
  // The tool opens them in the order 0, 2, 1, one right after the other.
  bool connected = true;
  for (const int pipe : {tethra::PIPE_MSG, tethra::PIPE_OUT, tethra::PIPE_IN}) connected = connect(pipe) && connected;
  // Only now that this run holds all three, the next run's pipes may listen:
  // however soon it starts, it finds them.
  HANDLE next[3] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
  std::string error;
  if (!create_instances(next, false, error)) {
    std::fprintf(stderr, "cable_bridge: %s\n", error.c_str());
    std::exit(1);
  }
  if (connected) {
    RelaySocket cable([this] { return client_gone(); });
    if (cable.open(port)) relay(cable);
  }
  // Closing the server ends fails whatever the tool still does on its handles.
  for (int pipe = 0; pipe < 3; ++pipe) {
    CloseHandle(pipes_[pipe]);
    pipes_[pipe] = next[pipe];
  }
}

bool CablePipes::post(Posted& posted, int pipe, bool write, void* data, DWORD n) {
  const HANDLE event = posted.overlapped.hEvent;
  posted.overlapped = OVERLAPPED{};
  posted.overlapped.hEvent = event;
  ResetEvent(event);
  const BOOL started = write ? WriteFile(pipes_[pipe], data, n, nullptr, &posted.overlapped)
                             : ReadFile(pipes_[pipe], data, n, nullptr, &posted.overlapped);
  posted.pending = started || GetLastError() == ERROR_IO_PENDING;
  return posted.pending;
}

bool CablePipes::finish(Posted& posted, int pipe, DWORD& moved) {
  // Its event, set by the transfer, must not wake the relay again.
  ResetEvent(posted.overlapped.hEvent);
  posted.pending = false;
  return GetOverlappedResult(pipes_[pipe], &posted.overlapped, &moved, FALSE) != FALSE;
}

DWORD CablePipes::abandon(Posted& posted, int pipe) {
  if (!posted.pending) return 0;
  DWORD moved = 0;
  CancelIoEx(pipes_[pipe], &posted.overlapped);
  if (!GetOverlappedResult(pipes_[pipe], &posted.overlapped, &moved, TRUE) && GetLastError() != ERROR_OPERATION_ABORTED)
    moved = 0;
  posted.pending = false;
  return moved;
}

void CablePipes::keep_unread_replies(DWORD front_moved) {
  for (std::size_t i = 0; i < replies_.size(); ++i) {
    const std::vector<std::uint8_t>& reply = replies_[i];
    const std::size_t from = i == 0 ? std::min<std::size_t>(front_moved, reply.size()) : 0;
    unread_.insert(unread_.end(), reply.begin() + static_cast<std::ptrdiff_t>(from), reply.end());
  }
  replies_.clear();
}

bool CablePipes::post_next_reply() {
  if (reply_write_.pending || replies_.empty()) return true;
  std::vector<std::uint8_t>& reply = replies_.front();
  return post(reply_write_, tethra::PIPE_IN, true, reply.data(), static_cast<DWORD>(reply.size()));
}

void CablePipes::relay(RelaySocket& cable) {
  std::uint8_t message[MESSAGE_BUFFER];
  replies_.clear();
  if (!unread_.empty()) replies_.push_back(std::move(unread_));
  unread_.clear();
  const HANDLE events[3] = {message_read_.overlapped.hEvent, reply_write_.overlapped.hEvent, cable.closed_event()};
  bool in_step = post(message_read_, tethra::PIPE_MSG, false, message, sizeof message);
  while (in_step && post_next_reply()) {
    // A tool that closed its handles with a transfer pending ends the run, as
    // a driver drops what a closed pipe had left: Wine does not always fail
    // the pending transfer.
    const DWORD woken = WaitForMultipleObjects(3, events, FALSE, CLIENT_LOOK_MS);
    DWORD n = 0;
    if (woken == WAIT_TIMEOUT) {
      in_step = !client_gone();
    } else if (woken == WAIT_OBJECT_0) {
      in_step = finish(message_read_, tethra::PIPE_MSG, n) && serve_message(cable, message, n) &&
                post(message_read_, tethra::PIPE_MSG, false, message, sizeof message);
    } else if (woken == WAIT_OBJECT_0 + 1) {
      in_step = finish(reply_write_, tethra::PIPE_IN, n) && n == replies_.front().size();
      replies_.pop_front();
    } else {
      in_step = false;
    }
  }
  abandon(message_read_, tethra::PIPE_MSG);
  const bool writing = reply_write_.pending;
  const DWORD moved = abandon(reply_write_, tethra::PIPE_IN);
  keep_unread_replies(writing ? moved : 0);
}

bool CablePipes::serve_message(RelaySocket& cable, const std::uint8_t* message, DWORD n) {
  if (n == 0) return true;
  if (!cable.write_pipe(tethra::PIPE_MSG, message, n)) return false;
  const std::uint32_t words = n >= 3 ? message[1] | std::uint32_t{message[2]} << 8 : 0;
  switch (message[0]) {
    case tethra::MSG_READ:
      return serve_reply(cable, 4 * words);
    case tethra::MSG_WRITE:
      return pass_data(cable, 4 * words);
    case tethra::MSG_REGISTER: {
      std::uint32_t value = 0;
      bool in_step = serve_reply(cable, 4, &value);
      if (n == tethra::MSG_REGISTER_READ_SIZE && message[1] == tethra::REG_SYNC) {
        while (in_step && value != tethra::SYNC_WORD) in_step = serve_reply(cable, 4, &value);
      }
      return in_step;
    }
    default:
      return true;
  }
}

bool CablePipes::serve_reply(RelaySocket& cable, std::uint32_t bytes, std::uint32_t* first_word) {
  if (bytes == 0) return true;
  std::vector<std::uint8_t> reply(bytes);
  const long came = cable.read_pipe1(reply.data(), bytes);
  if (came < 0) return false;
  if (static_cast<std::uint32_t>(came) < bytes) {
    // The run left: what the cable gave for the read waits for the next.
    reply.resize(static_cast<std::size_t>(came));
    if (!reply.empty()) replies_.push_back(std::move(reply));
    return false;
  }
  if (first_word != nullptr) *first_word = tethra::get_le32(reply.data());
  if (!short_reads_ || bytes < 2) {
    replies_.push_back(std::move(reply));
    return true;
  }
  // With no pipe buffer the first half's write completes only when the tool
  // has read it, so the tool's read of `bytes` has come back with half of them.
  const auto half = reply.begin() + bytes / 2;
  replies_.emplace_back(reply.begin(), half);
  replies_.emplace_back(half, reply.end());
  return true;
}

bool CablePipes::read_data(std::uint8_t* at, DWORD n, HANDLE cable_closed) {
  for (DWORD got = 0; got < n;) {
    DWORD moved = 0;
    if (read_pipe(tethra::PIPE_OUT, at + got, n - got, moved, cable_closed) != Transfer::DONE || moved == 0)
      return false;
    got += moved;
  }
  return true;
}

bool CablePipes::pass_data(RelaySocket& cable, std::uint32_t bytes) {
  if (bytes == 0) return true;
  // The last word is read only once the cable has taken the rest, and is
  // then passed on without a wait: pipe 0 takes the next message meanwhile.
  const DWORD head = bytes > 4 ? bytes - 4 : 0;
  return read_data(data_.data(), head, cable.closed_event()) &&
         (head == 0 || (cable.write_pipe(tethra::PIPE_OUT, data_.data(), head) && cable.wait_until_taken())) &&
         read_data(data_.data() + head, bytes - head, cable.closed_event()) &&
         cable.write_pipe(tethra::PIPE_OUT, data_.data() + head, bytes - head);
}

}  // namespace bridge
