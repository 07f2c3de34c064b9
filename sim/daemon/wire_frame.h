// Frames of the cable socket (little-endian, the client speaks first):
//   0x01 pipe len32 bytes...   write len bytes to pipe 0 (one whole message) or pipe 2
//   0x02 pipe len32            read len bytes from pipe 1
//   0x03 pipe code32           a control call on a pipe, answered with 4 bytes
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tethrasim {

inline constexpr uint8_t WIRE_WRITE = 0x01;
inline constexpr uint8_t WIRE_READ = 0x02;
inline constexpr uint8_t WIRE_CONTROL = 0x03;
inline constexpr std::size_t WIRE_HEADER_SIZE = 6;
// Largest pipe-0 frame: the longest message is 64 bytes.
inline constexpr uint32_t WIRE_MAX_MESSAGE = 64;
// Largest pipe-2 write or pipe-1 read in one frame; the host moves at most
// 1 MB at a time, so anything far beyond is a broken client.
inline constexpr uint32_t WIRE_MAX_DATA = 16u << 20;

struct WireFrame {
  uint8_t type = 0;
  uint8_t pipe = 0;
  uint32_t value = 0;             // length, or the control code
  const uint8_t* data = nullptr;  // WIRE_WRITE: the len bytes
};

enum class WireParse { NEED_MORE, FRAME, MALFORMED };

// Looks at the front of `buf`. FRAME: `frame` is filled and `consumed` says
// how many bytes it took. MALFORMED: `error` says why; the connection is done.
WireParse parse_wire_frame(const uint8_t* buf, std::size_t n, WireFrame& frame, std::size_t& consumed,
                           std::string& error);

}  // namespace tethrasim
