#include "daemon_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sstream>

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

std::string hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

const char* const REGISTER_NAMES[7] = {"status", "resident", "sync", "save type", "rom kind", "rom size", "block size"};

}  // namespace

DaemonServer::DaemonServer(Simulator& sim, std::string dir, LogSink log)
    : sim_(sim), dir_(std::move(dir)), log_(std::move(log)) {}

DaemonServer::~DaemonServer() {
  if (client_.fd >= 0) close(client_.fd);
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

void DaemonServer::accept_client() {
  int fd = accept4(cable_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return;
  if (!peer_is_same_user(fd)) {
    log_("refused a cable client of another user");
    close(fd);
    return;
  }
  client_ = Client{};
  client_.fd = fd;
  log_("client connected; " + std::to_string(sim_.cable().pipe1_size()) + " bytes wait in pipe 1");
}

void DaemonServer::close_client(const std::string& why) {
  if (client_.fd < 0) return;
  close(client_.fd);
  client_ = Client{};
  log_("client gone (" + why + "); " + std::to_string(sim_.cable().pipe1_size()) + " bytes wait in pipe 1");
}

void DaemonServer::receive_from_client() {
  uint8_t buf[65536];
  for (;;) {
    const ssize_t got = recv(client_.fd, buf, sizeof buf, 0);
    if (got > 0) {
      client_.in.insert(client_.in.end(), buf, buf + got);
      if (client_.in.size() - client_.in_used > WIRE_MAX_DATA + WIRE_HEADER_SIZE) break;
      continue;
    }
    if (got == 0) {
      // What it sent before it left still counts, up to a read it will never see.
      process_client_input();
      if (client_.fd >= 0) close_client(client_.read_pending ? "left during a read" : "disconnected");
      return;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) close_client(std::string("receive failed: ") + std::strerror(errno));
    return;
  }
}

void DaemonServer::process_client_input() {
  while (client_.fd >= 0 && !client_.read_pending) {
    WireFrame frame;
    std::size_t used = 0;
    std::string error;
    const WireParse r =
        parse_wire_frame(client_.in.data() + client_.in_used, client_.in.size() - client_.in_used, frame, used, error);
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
    client_.in_used += used;
    switch (frame.type) {
      case WIRE_WRITE:
        if (frame.pipe == 0) {
          if (!sim_.write_message(frame.data, frame.value)) {
            close_client("malformed message");
            return;
          }
        } else {
          sim_.write_data(frame.data, frame.value);
        }
        break;
      case WIRE_READ:
        client_.read_pending = frame.value != 0;
        client_.read_len = frame.value;
        break;
      default:
        if (frame.value != tethra::IOCTL_PIPE_SETUP)
          log_("control call " + hex(frame.value) + " on pipe " + std::to_string(frame.pipe) + " is not known");
        append_le32(client_.out, frame.value == tethra::IOCTL_PIPE_SETUP ? 0 : 1);
        break;
    }
  }
  if (client_.fd >= 0 && client_.in_used == client_.in.size()) {
    client_.in.clear();
    client_.in_used = 0;
  } else if (client_.in_used > (1u << 20)) {
    client_.in.erase(client_.in.begin(), client_.in.begin() + static_cast<std::ptrdiff_t>(client_.in_used));
    client_.in_used = 0;
  }
}

void DaemonServer::serve_pending_read() {
  while (client_.fd >= 0 && client_.read_pending && sim_.cable().pipe1_size() >= client_.read_len) {
    const std::size_t at = client_.out.size();
    client_.out.resize(at + client_.read_len);
    sim_.cable().read_pipe1(client_.out.data() + at, client_.read_len);
    client_.read_pending = false;
    process_client_input();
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

std::string DaemonServer::status_text() const {
  std::ostringstream s;
  Simulator& sim = sim_;
  for (uint8_t i = 0; i <= 6; ++i)
    s << "register " << int(i) << " (" << REGISTER_NAMES[i] << "): " << hex(sim.read_register(i)) << "\n";
  s << "target: " << sim.target_state() << "\n";
  s << "cartridge: " << sim.cartridge().description() << "\n";
  s << "pipe 1: " << sim.cable().pipe1_size() << " bytes waiting\n";
  s << "client: " << (client_.fd >= 0 ? "connected" : "none") << "\n";
  return s.str();
}

bool DaemonServer::write_back(std::string& error) { return sim_.cartridge().sync(error); }

std::string DaemonServer::control_reply(const std::string& line, bool& stop) {
  std::istringstream words(line);
  std::string verb;
  words >> verb;
  std::string error;
  if (verb == "status") return "ok\n" + status_text();
  if (verb == "stop") {
    if (!write_back(error)) return "error cannot write the cartridge files back (" + error + "); still running\n";
    stop = true;
    return "ok\n";
  }
  if (verb == "sync") {
    if (!write_back(error)) return "error " + error + "\n";
    return "ok\n";
  }
  if (verb == "power-cycle") {
    sim_.power_cycle();
    return "ok\n";
  }
  if (verb == "screenshot") {
    std::string path;
    std::getline(words >> std::ws, path);
    if (path.empty()) return "error screenshot needs a file\n";
    if (!sim_.screenshot(path, error)) return "error " + error + "\n";
    return "ok\n";
  }
  if (verb == "inject") {
    std::string fault;
    std::vector<std::string> done;
    while (words >> fault) {
      if (fault == "stray-bytes") {
        long n = -1;
        std::string count;
        if (words >> count) {
          char* end = nullptr;
          n = std::strtol(count.c_str(), &end, 0);
          if (*end != '\0') n = -1;
        }
        if (n < 0 || n > (1 << 20)) return "error stray-bytes needs a count of 0 to 1048576\n";
        sim_.inject_stray_bytes(static_cast<std::size_t>(n));
      } else if (fault == "lock-block") {
        // A lock bit set behind the monitor's back, after it identified the cartridge.
        std::string text;
        char* end = nullptr;
        const unsigned long offset = (words >> text) ? std::strtoul(text.c_str(), &end, 0) : 0;
        if (end == nullptr || *end != '\0' || offset > 0xFFFFFFFFul)
          return "error lock-block needs a cartridge offset\n";
        if (!sim_.lock_rom_block(static_cast<uint32_t>(offset), error)) return "error " + error + "\n";
      } else if (fault == "chip-never-ready") {
        sim_.set_chips_never_ready(true);
      } else if (fault == "chip-ready") {
        sim_.set_chips_never_ready(false);
      } else if (fault == "drop-connection") {
        if (client_.fd >= 0)
          close_client("dropped by an injected fault");
        else
          drop_next_client_ = true;
      } else {
        return "error unknown fault '" + fault + "'\n";
      }
      log_("fault injected: " + fault);
    }
    return "ok\n";
  }
  return "error unknown control command '" + verb + "'\n";
}

void DaemonServer::handle_control() {
  int fd = accept4(control_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  if (!peer_is_same_user(fd)) {
    log_("refused a control client of another user");
    close(fd);
    return;
  }
  // The control client is our own command line; it sends its one line at once.
  timeval tv{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  std::string line;
  char c;
  while (line.size() < 4096) {
    const ssize_t got = recv(fd, &c, 1, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || c == '\n') break;
    line.push_back(c);
  }
  bool stop = false;
  const std::string reply = control_reply(line, stop);
  std::size_t sent = 0;
  while (sent < reply.size()) {
    const ssize_t n = send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  if (stop) {
    // The connection is left open until the process ends: the caller waits
    // for its end, and then finds neither the daemon nor its sockets.
    remove_sockets();
    stopping_ = true;
    log_("stopping");
    return;
  }
  close(fd);
}

void DaemonServer::run() {
  const sigset_t wait_mask = install_signal_handlers();
  log_("serving " + cable_path());
  while (!stopping_) {
    if (g_signalled) {
      std::string error;
      if (!write_back(error)) log_("cannot write the cartridge files back: " + error);
      remove_sockets();
      log_("stopping on a signal");
      return;
    }
    serve_pending_read();
    flush_client();
    const bool runnable = sim_.target_can_run();
    pollfd fds[3];
    nfds_t n = 0;
    fds[n++] = pollfd{control_fd_, POLLIN, 0};
    const nfds_t cable_at = n;
    // A second client waits in the listen queue until the first has gone.
    fds[n++] = pollfd{client_.fd >= 0 ? -1 : cable_fd_, POLLIN, 0};
    const nfds_t client_at = n;
    short client_events = 0;
    if (client_.fd >= 0) {
      if (client_.in.size() - client_.in_used <= WIRE_MAX_DATA + WIRE_HEADER_SIZE) client_events |= POLLIN;
      if (client_.out_sent < client_.out.size()) client_events |= POLLOUT;
    }
    fds[n++] = pollfd{client_.fd, client_events, 0};
    const timespec no_wait{0, 0};
    const int ready = ppoll(fds, n, runnable ? &no_wait : nullptr, &wait_mask);
    if (ready < 0 && errno != EINTR) {
      log_(std::string("poll failed: ") + std::strerror(errno));
      return;
    }
    if (ready > 0) {
      if (fds[0].revents & POLLIN) handle_control();
      if (stopping_) break;
      if (fds[cable_at].revents & POLLIN) accept_client();
      if (client_.fd >= 0 && fds[client_at].fd == client_.fd) {
        if (fds[client_at].revents & (POLLIN | POLLHUP | POLLERR)) receive_from_client();
        if (client_.fd >= 0) process_client_input();
        if (client_.fd >= 0 && (fds[client_at].revents & POLLOUT)) flush_client();
      }
    }
    if (runnable) sim_.run(Simulator::SLICE_INSTRUCTIONS);
  }
}

}  // namespace tethrasim
