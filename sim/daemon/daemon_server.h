// tethra-sim's event loop: the cable socket (one client at a time), the
// control socket, and the target's CPU run in slices. It sleeps in poll()
// whenever the target cannot make progress, so an idle daemon costs nothing.
// Every buffer is bounded: a client that sends more than the cable can take
// is no longer read until the cable has room (as a real cable's endpoints
// stop taking transfers), and a control client that is slow or silent is
// served beside the cable, never instead of it.
#pragma once

#include <poll.h>
#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim_base.h"
#include "simulator.h"

namespace tethrasim {

class DaemonServer {
 public:
  // Input taken from the cable client ahead of the cable; larger pipe-2
  // frames are fed through in pieces.
  static constexpr std::size_t CLIENT_INPUT_LIMIT = std::size_t{64} << 10;
  // Bytes read from pipe 1 for the client and not yet sent to it.
  static constexpr std::size_t CLIENT_OUTPUT_LIMIT = std::size_t{256} << 10;
  // Control connections served at once, and the time one may take for its line.
  static constexpr std::size_t CONTROL_CLIENTS_MAX = 8;
  static constexpr std::size_t CONTROL_LINE_MAX = 4096;
  static constexpr std::chrono::milliseconds CONTROL_DEADLINE{2000};
  // Between two looks at the sockets the target runs for up to
  // Simulator::SLICE_INSTRUCTIONS, in pieces of TURN_PIECE_INSTRUCTIONS, and
  // no longer than TURN_TIME once a piece is done: what a piece costs
  // depends on what the target runs (stores into code, the chips, the
  // display), and a loaded machine can stretch a whole slice to seconds,
  // which no client should wait for a reply.
  static constexpr uint64_t TURN_PIECE_INSTRUCTIONS = uint64_t{1} << 14;
  static constexpr std::chrono::milliseconds TURN_TIME{20};

  DaemonServer(Simulator& sim, std::string dir, LogSink log);
  ~DaemonServer();
  DaemonServer(const DaemonServer&) = delete;
  DaemonServer& operator=(const DaemonServer&) = delete;

  // Creates DIR/cable0 and DIR/control.
  bool listen(std::string& error);
  // Serves until `stop` (or SIGTERM/SIGINT); the cartridge files are written back first.
  void run();

  std::string cable_path() const { return dir_ + "/cable0"; }
  std::string control_path() const { return dir_ + "/control"; }

 private:
  struct Client {
    int fd = -1;
    std::vector<uint8_t> in;  // CLIENT_INPUT_LIMIT bytes, [in_begin, in_end) unprocessed
    std::size_t in_begin = 0;
    std::size_t in_end = 0;
    uint32_t data_left = 0;  // bytes of the current pipe-2 frame still to feed to the cable
    bool held_back = false;  // the cable has no room for the next frame
    std::vector<uint8_t> out;
    std::size_t out_sent = 0;
    bool read_pending = false;
    uint32_t read_left = 0;
    uint32_t read_length = 0;  // of the pending read
  };
  struct ControlClient {
    int fd = -1;
    pid_t pid = 0;  // whose relative paths are resolved against its directory
    std::string line;
    std::string reply;
    std::size_t reply_sent = 0;
    bool answered = false;
    bool stop_after = false;
    std::chrono::steady_clock::time_point deadline;
  };

  // A connection on `listen_fd` of a process of this user; -1 for none, and
  // one of another user is refused and logged.
  int accept_own_user(int listen_fd, const char* kind);
  void accept_client();
  void close_client(const std::string& why);
  void receive_from_client();
  void client_left();
  void process_client_input();
  bool take_read_abort();
  void serve_pending_read();
  void flush_client();
  std::size_t client_output_pending() const { return client_.out.size() - client_.out_sent; }

  void accept_control();
  void serve_control(ControlClient& c);
  void answer_control(ControlClient& c);
  std::string control_reply(const ControlClient& c, bool& stop);
  std::string inject_faults(const std::vector<std::string>& faults);
  std::string status_text() const;
  bool write_back(std::string& error);
  void remove_sockets();

  // The steps of one turn of run().
  bool stopped_by_signal();  // writes the files back and removes the sockets
  std::vector<pollfd> poll_set() const;
  const timespec* poll_timeout(bool runnable, timespec& wait) const;
  void serve_ready(const std::vector<pollfd>& fds);
  void end_overdue_controls();
  void run_target_for_a_turn();

  Simulator& sim_;
  std::string dir_;
  LogSink log_;
  int cable_fd_ = -1;
  int control_fd_ = -1;
  Client client_;
  std::vector<ControlClient> controls_;
  bool drop_next_client_ = false;
  bool stopping_ = false;
};

}  // namespace tethrasim
