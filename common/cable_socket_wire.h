// Frames of the virtual cable's socket, spoken by the Linux host transport and
// tethra-sim (little-endian, the client speaks first):
//   0x01 pipe len32 bytes...   write len bytes to pipe 0 (one whole message) or pipe 2
//   0x02 pipe len32            read len bytes from pipe 1
//   0x03 pipe code32           a control call on a pipe, answered with 4 bytes
#pragma once

#include <cstddef>
#include <cstdint>

namespace tethra {

inline constexpr std::uint8_t WIRE_WRITE = 0x01;
inline constexpr std::uint8_t WIRE_READ = 0x02;
inline constexpr std::uint8_t WIRE_CONTROL = 0x03;
inline constexpr std::size_t WIRE_HEADER_SIZE = 6;  // type, pipe, 32-bit length or code

}  // namespace tethra
