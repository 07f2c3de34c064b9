// The Linux cable: a client of the virtual cable's socket (tethra-sim).
#pragma once

#include "transport.h"

namespace slotio {

class PosixTransport : public Transport {
 public:
  PosixTransport() = default;
  ~PosixTransport() override;
  PosixTransport(const PosixTransport&) = delete;
  PosixTransport& operator=(const PosixTransport&) = delete;

  // The first socket in the cable socket directory whose name begins with
  // "cable", in name order, that accepts a connection and is served by a
  // process of this user; then the pipes' set-up.
  bool open() override;
  bool write(int pipe, const void* data, std::size_t n) override;
  bool read(int pipe, void* data, std::size_t n) override;

 private:
  bool send_all(const void* data, std::size_t n);
  bool receive_all(void* data, std::size_t n);
  bool send_frame(std::uint8_t type, int pipe, std::uint32_t value, const void* data, std::size_t n);

  int socket_ = -1;
};

}  // namespace slotio
