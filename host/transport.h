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
};

}  // namespace slotio
