/*
 * Decodes one frame from the front of a byte buffer: a type byte, a pipe byte and a little-endian
 * 32-bit value. No state is kept between calls, so after NEED_MORE, with consumed at 0, the caller
 * must pass the same bytes again with more behind them. Pipe and value are checked before any
 * payload is waited for.
 */
#include "wire_frame.h"

#include "little_endian.h"

namespace tethrasim {

WireParse parse_wire_frame(const uint8_t* buf, std::size_t n, WireFrame& frame, std::size_t& consumed,
                           std::string& error) {
  consumed = 0;
  if (n == 0) return WireParse::NEED_MORE;
  // One byte is enough to refuse an unknown type, without waiting for a full header.
  const uint8_t type = buf[0];
  if (type != WIRE_WRITE && type != WIRE_READ && type != WIRE_CONTROL) {
    error = "unknown frame type " + std::to_string(type);
    return WireParse::MALFORMED;
  }
  if (n < WIRE_HEADER_SIZE) return WireParse::NEED_MORE;
  frame.type = type;
  frame.pipe = buf[1];
  frame.value = tethra::get_le32(buf + 2);
  frame.data = nullptr;
  const std::string where = " on pipe " + std::to_string(frame.pipe);
  switch (type) {
    case WIRE_WRITE:
      if (frame.pipe == 0) {
        if (frame.value == 0 || frame.value > WIRE_MAX_MESSAGE) {
          error = "pipe-0 write of " + std::to_string(frame.value) + " bytes (a message is 2 to 64)";
          return WireParse::MALFORMED;
        }
      } else if (frame.pipe == 2) {
        if (frame.value > WIRE_MAX_DATA) {
          error = "pipe-2 write of " + std::to_string(frame.value) + " bytes";
          return WireParse::MALFORMED;
        }
        // The data follows as it comes: the caller feeds it to the cable.
        consumed = WIRE_HEADER_SIZE;
        return WireParse::FRAME;
      } else {
        error = "write" + where;
        return WireParse::MALFORMED;
      }
      // The subtraction cannot wrap, since n was checked against the header size above.
      if (n - WIRE_HEADER_SIZE < frame.value) return WireParse::NEED_MORE;
      // Points into buf, not at a copy: it is good only while the caller keeps those bytes in
      // place.
      frame.data = buf + WIRE_HEADER_SIZE;
      consumed = WIRE_HEADER_SIZE + frame.value;
      return WireParse::FRAME;
    case WIRE_READ:
      if (frame.pipe != 1) {
        error = "read" + where;
        return WireParse::MALFORMED;
      }
      if (frame.value > WIRE_MAX_DATA) {
        error = "pipe-1 read of " + std::to_string(frame.value) + " bytes";
        return WireParse::MALFORMED;
      }
      // Pipe 1 moves whole words; a read of part of one would leave every
      // later reply out of step.
      if (frame.value % 4 != 0) {
        error = "pipe-1 read of " + std::to_string(frame.value) + " bytes, no multiple of 4";
        return WireParse::MALFORMED;
      }
      break;
    default:
      // For a control call the value is a code, not a length, so only the pipe is checked.
      if (frame.pipe > 2) {
        error = "control call" + where;
        return WireParse::MALFORMED;
      }
      break;
  }
  consumed = WIRE_HEADER_SIZE;
  return WireParse::FRAME;
}

}  // namespace tethrasim
