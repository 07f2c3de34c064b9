// tethra-sim's event loop: the cable socket (one client at a time), the
// control socket, and the target's CPU run in slices. It sleeps in poll()
// whenever the target cannot make progress, so an idle daemon costs nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim_base.h"
#include "simulator.h"

namespace tethrasim {

class DaemonServer {
 public:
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
    std::vector<uint8_t> in;
    std::size_t in_used = 0;
    std::vector<uint8_t> out;
    std::size_t out_sent = 0;
    bool read_pending = false;
    uint32_t read_len = 0;
  };

  void accept_client();
  void close_client(const std::string& why);
  void receive_from_client();
  void process_client_input();
  void serve_pending_read();
  void flush_client();
  void handle_control();
  std::string control_reply(const std::string& line, bool& stop);
  std::string status_text() const;
  bool write_back(std::string& error);
  void remove_sockets();

  Simulator& sim_;
  std::string dir_;
  LogSink log_;
  int cable_fd_ = -1;
  int control_fd_ = -1;
  Client client_;
  bool drop_next_client_ = false;
  bool stopping_ = false;
};

}  // namespace tethrasim
