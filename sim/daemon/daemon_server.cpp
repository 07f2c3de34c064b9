#include "daemon_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "little_endian.h"
#include "tethra_protocol.h"
#include "unix_socket.h"
#include "wire_frame.h"

namespace tethrasim {

namespace {

volatile std::sig_atomic_t g_signalled = 0;
void on_signal(int) { g_signalled = 1; }

// Returns the mask to wait with. SIGTERM and SIGINT stay blocked outside the
// wait, so one that comes after the loop looked at the flag is delivered in
// the wait itself and cannot leave the daemon asleep.
sigset_t install_signal_handlers() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_signal;  // no SA_RESTART: the wait returns and the loop looks
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  sigset_t stop_signals, wait_mask;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  sigprocmask(SIG_BLOCK, &stop_signals, &wait_mask);
  sigdelset(&wait_mask, SIGTERM);
  sigdelset(&wait_mask, SIGINT);
  return wait_mask;
}

void append_le32(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t bytes[4];
  tethra::put_le32(bytes, v);
  out.insert(out.end(), bytes, bytes + 4);
}

}  // namespace

DaemonServer::DaemonServer(Simulator& sim, std::string dir, LogSink log)
    : sim_(sim), dir_(std::move(dir)), log_(std::move(log)) {}

DaemonServer::~DaemonServer() {
  if (client_.fd >= 0) close(client_.fd);
  for (const ControlClient& c : controls_) close(c.fd);
  if (cable_fd_ >= 0) close(cable_fd_);
  if (control_fd_ >= 0) close(control_fd_);
}

bool DaemonServer::listen(std::string& error) {
  control_fd_ = listen_unix(control_path(), error);
  if (control_fd_ < 0) return false;
  cable_fd_ = listen_unix(cable_path(), error);
  return cable_fd_ >= 0;
}

void DaemonServer::remove_sockets() {
  unlink(cable_path().c_str());
  unlink(control_path().c_str());
}

int DaemonServer::accept_own_user(int listen_fd, const char* kind) {
  const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0 || peer_is_same_user(fd)) return fd;
  log_(std::string("refused a ") + kind + " client of another user");
  close(fd);
  return -1;
}

void DaemonServer::accept_client() {
  const int fd = accept_own_user(cable_fd_, "cable");
  if (fd < 0) return;
  std::vector<uint8_t> in = std::move(client_.in);  // one input buffer for the daemon's life
  in.resize(CLIENT_INPUT_LIMIT);
  client_ = Client{};
  client_.fd = fd;
  client_.in = std::move(in);
  log_("client connected; " + std::to_string(sim_.cable().pipe1_size()) + " bytes wait in pipe 1");
}

void DaemonServer::close_client(const std::string& why) {
  if (client_.fd < 0) return;
  close(client_.fd);
  std::vector<uint8_t> in = std::move(client_.in);
  client_ = Client{};
  client_.in = std::move(in);
  sim_.cable().abandon_host_work();
  log_("client gone (" + why + "); " + std::to_string(sim_.cable().pipe1_size()) + " bytes wait in pipe 1");
}

void DaemonServer::receive_from_client() {
  Client& c = client_;
  for (;;) {
    if (c.in_begin > 0) {
      std::memmove(c.in.data(), c.in.data() + c.in_begin, c.in_end - c.in_begin);
      c.in_end -= c.in_begin;
      c.in_begin = 0;
    }
    if (c.in_end == c.in.size()) return;  // read on once the cable has taken some
    const ssize_t got = recv(c.fd, c.in.data() + c.in_end, c.in.size() - c.in_end, 0);
    if (got > 0) {
      c.in_end += static_cast<std::size_t>(got);
      process_client_input();
      if (c.fd < 0) return;
      continue;
    }
    if (got == 0) {
      client_left();
      return;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) close_client(std::string("receive failed: ") + std::strerror(errno));
    return;
  }
}

// The client has closed its end. What it sent and the cable can take now
// still counts; the rest is abandoned with its unfinished target work, as a
// driver aborts a closed handle's transfers. (slotio waits until the cable
// has taken each write, so a run that ends normally leaves nothing behind.)
void DaemonServer::client_left() {
  process_client_input();
  if (client_.fd < 0) return;
  const std::size_t left = client_.in_end - client_.in_begin + client_.data_left;
  if (client_.read_pending)
    close_client("left during a read");
  else if (left != 0)
    close_client("left with " + std::to_string(left) + " bytes the cable could not take");
  else
    close_client("disconnected");
}

// A pending read ended by the client: what pipe 1 holds for it, the rest of
// its length as zeros, then the count of its bytes that came from pipe 1.
bool DaemonServer::take_read_abort() {
  Client& c = client_;
  WireFrame frame;
  std::size_t used = 0;
  std::string error;
  if (parse_wire_frame(c.in.data() + c.in_begin, c.in_end - c.in_begin, frame, used, error) != WireParse::FRAME ||
      frame.type != WIRE_CONTROL || frame.pipe != tethra::PIPE_IN || frame.value != tethra::WIRE_ABORT_READ)
    return false;
  c.in_begin += used;
  // Bytes the cable already holds complete the read before the abort takes
  // effect, however the client's frames fell into our receives.
  const std::size_t ready = std::min<std::size_t>(sim_.cable().pipe1_size(), c.read_left) & ~std::size_t{3};
  const std::size_t at = c.out.size();
  c.out.resize(at + ready);
  sim_.cable().read_pipe1(c.out.data() + at, ready);
  c.read_left -= static_cast<uint32_t>(ready);
  c.out.insert(c.out.end(), c.read_left, 0);
  append_le32(c.out, c.read_length - c.read_left);
  c.read_pending = false;
  c.read_left = 0;
  sim_.cable().abandon_host_work();
  return true;
}

void DaemonServer::process_client_input() {
  Client& c = client_;
  c.held_back = false;
  if (c.fd >= 0 && c.read_pending) take_read_abort();
  while (c.fd >= 0 && !c.read_pending) {
    const uint8_t* at = c.in.data() + c.in_begin;
    const std::size_t have = c.in_end - c.in_begin;
    if (c.data_left > 0) {
      if (have == 0) break;
      const std::size_t offered = std::min<std::size_t>(have, c.data_left);
      const std::size_t taken = sim_.cable().write_data(at, offered);
      c.in_begin += taken;
      c.data_left -= static_cast<uint32_t>(taken);
      if (taken < offered) {
        c.held_back = true;
        break;
      }
      continue;
    }
    if (client_output_pending() >= CLIENT_OUTPUT_LIMIT) {
      c.held_back = true;
      break;
    }
    WireFrame frame;
    std::size_t used = 0;
    std::string error;
    const WireParse r = parse_wire_frame(at, have, frame, used, error);
    if (r == WireParse::NEED_MORE) break;
    if (r == WireParse::MALFORMED) {
      close_client("malformed frame: " + error);
      return;
    }
    if (drop_next_client_) {
      drop_next_client_ = false;
      close_client("dropped by an injected fault");
      return;
    }
    if (frame.type == WIRE_WRITE && frame.pipe == 0 && !sim_.cable().can_take_message()) {
      c.held_back = true;
      break;
    }
    c.in_begin += used;
    switch (frame.type) {
      case WIRE_WRITE:
        if (frame.pipe == 0) {
          if (!sim_.write_message(frame.data, frame.value)) {
            close_client("malformed message");
            return;
          }
        } else {
          c.data_left = frame.value;
        }
        break;
      case WIRE_READ:
        c.read_pending = frame.value != 0;
        c.read_left = c.read_length = frame.value;
        break;
      default:
        // The read it would abort had ended: every byte of it was the cable's.
        if (frame.pipe == tethra::PIPE_IN && frame.value == tethra::WIRE_ABORT_READ) {
          append_le32(c.out, c.read_length);
          break;
        }
        if (frame.value != tethra::IOCTL_PIPE_SETUP) {
          char code[16];
          std::snprintf(code, sizeof code, "0x%08X", frame.value);
          log_(std::string("control call ") + code + " on pipe " + std::to_string(frame.pipe) + " is not known");
        }
        // Answered in order: after everything the client sent before it has
        // been taken by the cable.
        append_le32(c.out, frame.value == tethra::IOCTL_PIPE_SETUP ? 0 : 1);
        break;
    }
  }
  if (c.fd >= 0 && c.in_begin == c.in_end) c.in_begin = c.in_end = 0;
}

// Pipe-1 bytes go out as they come, in whole words, so that a read larger
// than pipe 1's bound is served too.
void DaemonServer::serve_pending_read() {
  while (client_.fd >= 0 && client_.read_pending) {
    const std::size_t room = CLIENT_OUTPUT_LIMIT - std::min(CLIENT_OUTPUT_LIMIT, client_output_pending());
    const std::size_t n = std::min<std::size_t>({sim_.cable().pipe1_size(), client_.read_left, room}) & ~std::size_t{3};
    if (n == 0) return;
    const std::size_t at = client_.out.size();
    client_.out.resize(at + n);
    sim_.cable().read_pipe1(client_.out.data() + at, n);
    client_.read_left -= static_cast<uint32_t>(n);
    if (client_.read_left == 0) {
      client_.read_pending = false;
      process_client_input();
    }
  }
}

void DaemonServer::flush_client() {
  while (client_.fd >= 0 && client_.out_sent < client_.out.size()) {
    const ssize_t sent =
        send(client_.fd, client_.out.data() + client_.out_sent, client_.out.size() - client_.out_sent, MSG_NOSIGNAL);
    if (sent > 0) {
      client_.out_sent += static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    close_client("send failed");
    return;
  }
  if (client_.fd >= 0) {
    client_.out.clear();
    client_.out_sent = 0;
  }
}

bool DaemonServer::stopped_by_signal() {
  if (!g_signalled) return false;
  std::string error;
  if (!write_back(error)) log_("cannot write the cartridge files back: " + error);
  remove_sockets();
  log_("stopping on a signal");
  return true;
}

std::vector<pollfd> DaemonServer::poll_set() const {
  std::vector<pollfd> fds;
  fds.push_back(pollfd{controls_.size() < CONTROL_CLIENTS_MAX ? control_fd_ : -1, POLLIN, 0});
  // A second cable client waits in the listen queue until the first has gone.
  fds.push_back(pollfd{client_.fd >= 0 ? -1 : cable_fd_, POLLIN, 0});
  short client_events = 0;
  if (client_.fd >= 0) {
    if (client_.in_end - client_.in_begin < client_.in.size()) client_events |= POLLIN;
    if (client_output_pending() != 0) client_events |= POLLOUT;
  }
  fds.push_back(pollfd{client_.fd, client_events, 0});
  for (const ControlClient& c : controls_)
    fds.push_back(pollfd{c.fd, static_cast<short>(c.answered ? POLLOUT : POLLIN), 0});
  return fds;
}

// A target that can run only looks; one that cannot waits for the sockets, or
// for the first control client's deadline.
const timespec* DaemonServer::poll_timeout(bool runnable, timespec& wait) const {
  wait = timespec{0, 0};
  if (runnable) return &wait;
  auto first_deadline = std::chrono::steady_clock::time_point::max();
  for (const ControlClient& c : controls_) first_deadline = std::min(first_deadline, c.deadline);
  if (first_deadline == std::chrono::steady_clock::time_point::max()) return nullptr;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::max(first_deadline - std::chrono::steady_clock::now(), {}))
                      .count();
  wait = timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  return &wait;
}

void DaemonServer::serve_ready(const std::vector<pollfd>& fds) {
  // Control clients first (their poll entries follow the three fixed ones).
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    if (fds[3 + i].revents != 0) serve_control(controls_[i]);
  }
  if (fds[0].revents & POLLIN) accept_control();
  if (stopping_) return;
  if (fds[1].revents & POLLIN) accept_client();
  const short revents = fds[2].revents;
  if (client_.fd >= 0 && fds[2].fd == client_.fd && revents != 0) {
    if (revents & POLLIN) {
      receive_from_client();
    } else if (revents & (POLLHUP | POLLERR)) {
      // Gone, with its input held back: the cable could not take it now.
      client_left();
    }
    if (client_.fd >= 0 && (revents & POLLOUT)) flush_client();
  }
}

void DaemonServer::end_overdue_controls() {
  const auto now = std::chrono::steady_clock::now();
  for (auto it = controls_.begin(); it != controls_.end();) {
    if (it->fd >= 0 && !it->stop_after && now >= it->deadline) {
      log_("control client ended: no whole command line in time");
      close(it->fd);
      it->fd = -1;
    }
    it = it->fd < 0 ? controls_.erase(it) : it + 1;
  }
}

void DaemonServer::run() {
  const sigset_t wait_mask = install_signal_handlers();
  log_("serving " + cable_path());
  while (!stopping_) {
    if (stopped_by_signal()) return;
    process_client_input();
    serve_pending_read();
    flush_client();
    const bool runnable = sim_.target_can_run();
    std::vector<pollfd> fds = poll_set();
    timespec wait;
    const int ready = ppoll(fds.data(), fds.size(), poll_timeout(runnable, wait), &wait_mask);
    if (ready < 0 && errno != EINTR) {
      log_(std::string("poll failed: ") + std::strerror(errno));
      return;
    }
    if (ready > 0) {
      serve_ready(fds);
      if (stopping_) break;
    }
    end_overdue_controls();
    if (runnable) run_target_for_a_turn();
  }
}

void DaemonServer::run_target_for_a_turn() {
  const auto until = std::chrono::steady_clock::now() + TURN_TIME;
  for (uint64_t ran = 0; ran < Simulator::SLICE_INSTRUCTIONS && sim_.target_can_run();) {
    const uint64_t piece = sim_.run(std::min(TURN_PIECE_INSTRUCTIONS, Simulator::SLICE_INSTRUCTIONS - ran));
    ran += piece;
    if (piece == 0 || std::chrono::steady_clock::now() >= until) return;
  }
}

}  // namespace tethrasim
