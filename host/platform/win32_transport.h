// The Windows cable: found through SetupAPI, its three pipes opened with
// CreateFileA and driven with ReadFile / WriteFile.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "transport.h"

namespace slotio {

class Win32Transport : public Transport {
 public:
  ~Win32Transport() override;
  bool open() override;
  // Fail when the cable, which answers these at once, has not within 10 s.
  bool write(int pipe, const void* data, std::size_t n) override;
  bool read(int pipe, void* data, std::size_t n) override;
  // The pipes stay synchronous: a timer cancels the read that is still
  // pending on this thread when the time is up. The bytes that came before
  // (a transfer may end short) are the first of the reads after it, as
  // they would be from pipe 1; the rest stays in the cable.
  ReadResult read_within(int pipe, void* data, std::size_t n, unsigned milliseconds) override;
  // A write the cable does not take within the time is cancelled the same way.
  ReadResult write_within(int pipe, const void* data, std::size_t n, unsigned milliseconds) override;
  bool reopen() override;

  // For the console control handler (its own thread) of a process about to
  // end: writes 0 to REG_RESIDENT, so that the next run uploads the monitor
  // again rather than trust one that may be in the middle of a command; a
  // cable that does not take the write at once is left alone. The main
  // thread's transfers do nothing more from then on.
  static void mark_not_resident_on_interrupt();

 private:
  void close_all();

  // Pipe-1 bytes that came for a read that timed out, for the reads after it.
  std::vector<std::uint8_t> taken_back_;
  // The handles stay open until the process ends, as the driver expects.
  HANDLE device_ = INVALID_HANDLE_VALUE;
  HANDLE pipes_[3] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
};

}  // namespace slotio
