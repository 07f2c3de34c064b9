// The one boundary between the host tool's operations and a cable.
// Every operation takes the transport it works on; there is no global cable,
// so tests can run any operation against a scripted cable in-process.
#pragma once

#include <cstddef>
#include <cstdint>

namespace slotio {

class Transport {
 public:
  virtual ~Transport() = default;

  // Finds the cable and opens its device and pipes. False when no cable is there.
  virtual bool open() = 0;

  // Writes all n bytes to pipe 0 (exactly one whole message) or pipe 2.
  // False when the write failed or came back short.
  virtual bool write(int pipe, const void* data, std::size_t n) = 0;

  // Reads exactly n bytes from pipe 1, blocking until they are there.
  // False when the read failed before all n bytes came.
  virtual bool read(int pipe, void* data, std::size_t n) = 0;

  enum class ReadResult { DONE, FAILED, TIMED_OUT };
  // read(), given up after `milliseconds`. After TIMED_OUT the read may still
  // be pending in the cable, so the caller reopens the cable before it goes
  // on. Without a way to bound a read, this one waits like read().
  virtual ReadResult read_within(int pipe, void* data, std::size_t n, unsigned milliseconds) {
    static_cast<void>(milliseconds);
    return read(pipe, data, n) ? ReadResult::DONE : ReadResult::FAILED;
  }

  // write() to PIPE_OUT, given up after `milliseconds` while the cable takes
  // no more of the data (it takes it at the target's pace). After TIMED_OUT
  // the cable still holds the write, so the caller reopens the cable. Without
  // a way to bound a write, this one waits like write().
  virtual ReadResult write_within(int pipe, const void* data, std::size_t n, unsigned milliseconds) {
    static_cast<void>(milliseconds);
    return write(pipe, data, n) ? ReadResult::DONE : ReadResult::FAILED;
  }

  // Closes the cable's device and pipes and opens them again: the cable
  // abandons the transfers left unfinished. False when no cable is there, or
  // when bytes the cable sent for a read that timed out were lost on the way.
  virtual bool reopen() { return open(); }
};

}  // namespace slotio
