// Parsing the frames of the cable socket (cable_socket_wire.h) as they arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cable_socket_wire.h"
#include "tethra_protocol.h"

namespace tethrasim {

using tethra::WIRE_CONTROL;
using tethra::WIRE_HEADER_SIZE;
using tethra::WIRE_READ;
using tethra::WIRE_WRITE;
// Largest pipe-0 frame: the longest message is 64 bytes.
inline constexpr uint32_t WIRE_MAX_MESSAGE = tethra::MSG_READ_LONG_SIZE;
// Largest pipe-2 write or pipe-1 read in one frame; the host moves at most
// 1 MB at a time, so anything far beyond is a broken client.
inline constexpr uint32_t WIRE_MAX_DATA = 16u << 20;

struct WireFrame {
  uint8_t type = 0;
  uint8_t pipe = 0;
  uint32_t value = 0;             // length, or the control code
  const uint8_t* data = nullptr;  // WIRE_WRITE to pipe 0: the message's len bytes
};

enum class WireParse { NEED_MORE, FRAME, MALFORMED };

// Looks at the front of `buf`. FRAME: `frame` is filled and `consumed` says
// how many bytes it took: a pipe-0 write with its message, a pipe-2 write with
// its header only (its len bytes follow, to be fed on as they come).
// MALFORMED: `error` says why; the connection is done.
WireParse parse_wire_frame(const uint8_t* buf, std::size_t n, WireFrame& frame, std::size_t& consumed,
                           std::string& error);

}  // namespace tethrasim
