// The bridge's connection to tethra-sim's cable socket: loopback TCP to a
// socat relay (Wine's Winsock has no AF_UNIX), carrying the cable socket's
// frames unchanged. One connection per run of slotio.exe, as the Linux tool
// makes one per run.
#pragma once

#include <winsock2.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

namespace bridge {

class RelaySocket {
 public:
  // `client_gone` is asked while a reply is awaited, so that a run that ended
  // does not keep the bridge waiting for bytes nobody will read.
  explicit RelaySocket(std::function<bool()> client_gone) : client_gone_(std::move(client_gone)) {}
  ~RelaySocket();
  RelaySocket(const RelaySocket&) = delete;
  RelaySocket& operator=(const RelaySocket&) = delete;

  // Connects and sets up the three pipes in the order 0, 2, 1, as the Linux
  // transport does; false when the cable is not there or went away.
  bool open(std::uint16_t port);

  bool write_pipe(int pipe, const void* data, std::size_t n);
  // Reads n bytes of pipe 1 into `data`. Returns how many of them are the
  // cable's: n, or, when the run left while the bridge waited, the ones the
  // cable had taken from pipe 1 for the read when the read was aborted (the
  // rest stays in the cable's pipe 1). -1 when the cable went away.
  long read_pipe1(void* data, std::size_t n);
  // Returns once the cable has taken everything written to it before.
  bool wait_until_taken();

  // Signalled once the cable has closed the connection.
  HANDLE closed_event() const { return closed_; }

 private:
  bool send_all(const void* data, std::size_t n);
  enum class Received { ALL, CLIENT_GONE, CABLE_GONE };
  // Exactly n bytes; `got` says how many came. With `until_client_gone` the
  // wait ends when the run has gone; without, only the cable ends it.
  Received receive_all(void* data, std::size_t n, std::size_t& got, bool until_client_gone = true);
  // Ends the pending read of n bytes, of which `got` came, as a driver that
  // cancels it: the bytes the cable took from pipe 1 for it complete `data`
  // up to the count returned; -1 when the cable went away.
  long abort_read(std::uint8_t* data, std::size_t n, std::size_t got);
  bool frame(std::uint8_t type, int pipe, std::uint32_t value, const void* data, std::size_t n);

  std::function<bool()> client_gone_;
  SOCKET socket_ = INVALID_SOCKET;
  HANDLE closed_ = nullptr;
};

}  // namespace bridge
