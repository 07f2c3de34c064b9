// The Linux cable: a client of the virtual cable's socket (tethra-sim).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "transport.h"

namespace slotio {

class PosixTransport : public Transport {
 public:
  // How long open() waits for a cable that serves another run before it says
  // so on `notices` (once; it then waits on).
  static constexpr int CABLE_IN_USE_NOTICE_MS = 1000;

  explicit PosixTransport(std::ostream* notices = nullptr) : notices_(notices) {}
  ~PosixTransport() override;
  PosixTransport(const PosixTransport&) = delete;
  PosixTransport& operator=(const PosixTransport&) = delete;

  // The first socket in the cable socket directory whose name begins with
  // "cable", in name order, that accepts a connection and is served by a
  // process of this user; then the pipes' set-up, which waits while the cable
  // serves another run (with one line on `notices` after a second).
  bool open() override;
  bool write(int pipe, const void* data, std::size_t n) override;
  bool read(int pipe, void* data, std::size_t n) override;
  ReadResult read_within(int pipe, void* data, std::size_t n, unsigned milliseconds) override;
  ReadResult write_within(int pipe, const void* data, std::size_t n, unsigned milliseconds) override;
  bool reopen() override;

  // Async-signal-safe, for the interrupt handler of a process about to end:
  // leaves the connection (the cable abandons what it left unfinished) and,
  // on a connection of its own, writes 0 to REG_RESIDENT, so that the next
  // run uploads the monitor again rather than trust one that may be in the
  // middle of a command. The acknowledgement is left to the next run's
  // resynchronisation.
  static void mark_not_resident_on_interrupt();

 private:
  bool send_all(const void* data, std::size_t n);
  // Exactly n bytes; with a deadline (in milliseconds, < 0: none) a read that
  // has not come by then times out.
  ReadResult receive_all(void* data, std::size_t n, int milliseconds = -1, std::size_t* received = nullptr);
  // False when the cable did not answer the abort: the bytes it had taken
  // for the read are lost, and nothing after them can be trusted.
  bool abort_read();
  bool send_frame(std::uint8_t type, int pipe, std::uint32_t value, const void* data, std::size_t n);

  // How long the cable may take to answer the abort of a read. It answers
  // as soon as it takes the frame, however busy it is, and without the
  // answer the bytes it sent for the read are lost: only a cable gone wrong
  // takes this long.
  static constexpr int ABORT_ANSWER_MS = 30000;

  std::ostream* notices_;
  bool said_in_use_ = false;
  // Pipe-1 bytes that came for a read that timed out, for the reads after it.
  std::vector<std::uint8_t> taken_back_;
  std::size_t read_owed_ = 0;  // of the read that timed out: bytes not yet received
  std::size_t read_got_ = 0;   // and bytes received
  int socket_ = -1;
};

}  // namespace slotio
