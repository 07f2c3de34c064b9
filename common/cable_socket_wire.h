// Frames of the virtual cable's socket, spoken by the Linux host transport and
// tethra-sim (little-endian, the client speaks first):
//   0x01 pipe len32 bytes...   write len bytes to pipe 0 (one whole message) or pipe 2
//   0x02 pipe len32            read len bytes from pipe 1
//   0x03 pipe code32           a control call on a pipe, answered with 4 bytes
// WIRE_ABORT_READ on pipe 1 is taken even while a read is pending: it ends
// that read, as a driver aborts a pipe's transfer. What the cable holds for
// the read goes first, however the frames fell into the cable's receives; the
// read's bytes still to come are sent as zeros, so the read's length arrives
// whole, and the answer behind them is how many of its bytes were the cable's;
// those not yet captured from the target are abandoned, as for a handle that
// closes. With no read pending the answer is the length of the last read, all
// of it sent.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tethra {

inline constexpr std::uint8_t WIRE_WRITE = 0x01;
inline constexpr std::uint8_t WIRE_READ = 0x02;
inline constexpr std::uint8_t WIRE_CONTROL = 0x03;
inline constexpr std::size_t WIRE_HEADER_SIZE = 6;            // type, pipe, 32-bit length or code
inline constexpr std::uint32_t WIRE_ABORT_READ = 0x534C4241;  // "ABLS": the control code

}  // namespace tethra
