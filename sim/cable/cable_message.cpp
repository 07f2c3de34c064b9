/*
 * Turns one raw pipe-0 write into a CableMessage, or refuses it with a reason. The first byte
 * picks the type, and the length must match that type exactly before the fields after it are read.
 * Success fills in the kind and only the fields that kind uses; the rest stay zero.
 */
#include "cable_message.h"

#include "little_endian.h"
#include "tethra_protocol.h"

namespace tethrasim {

namespace {

// Returns false so that a refusal can set the reason and leave the decoder in one statement.
bool fail(std::string& error, const std::string& why) {
  error = why;
  return false;
}

std::string length_error(const char* what, std::size_t n) {
  return std::string(what) + " of " + std::to_string(n) + " bytes";
}

}  // namespace

bool decode_cable_message(const uint8_t* bytes, std::size_t n, CableMessage& out, std::string& error) {
  using namespace tethra;
  // Must come first, since the switch reads bytes[0]; an empty message leaves `out` as it was.
  if (n == 0) return fail(error, "empty message");
  out = CableMessage{};
  switch (bytes[0]) {
    case MSG_COMMAND:
      if (n != MSG_COMMAND_SIZE) return fail(error, length_error("MSG_COMMAND", n));
      if (bytes[1] != MSG_COMMAND_WORDS)
        return fail(error, "MSG_COMMAND announcing " + std::to_string(bytes[1]) + " words");
      out.kind = CableMessage::Kind::COMMAND;
      // The four words sit little-endian at byte offsets 2, 6, 10 and 14.
      for (int i = 0; i < 4; ++i) out.words[i] = tethra::get_le32(bytes + 2 + 4 * i);
      return true;
    case MSG_READ:
      // Bytes 3 onwards of the long form carry nothing the cable needs.
      if (n != MSG_READ_SIZE && n != MSG_READ_LONG_SIZE) return fail(error, length_error("MSG_READ", n));
      out.kind = CableMessage::Kind::READ;
      // Low byte first: 0x02 then 0x01 gives 258 words. Zero is accepted.
      out.count = static_cast<uint32_t>(bytes[1]) | static_cast<uint32_t>(bytes[2]) << 8;
      return true;
    case MSG_WRITE:
      if (n != MSG_WRITE_SIZE) return fail(error, length_error("MSG_WRITE", n));
      out.kind = CableMessage::Kind::WRITE;
      out.count = static_cast<uint32_t>(bytes[1]) | static_cast<uint32_t>(bytes[2]) << 8;
      return true;
    case MSG_REGISTER:
      if (n == MSG_REGISTER_READ_SIZE) {
        if (bytes[1] >= MSG_REGISTER_WRITE)
          return fail(error, "register read of index " + std::to_string(bytes[1]) + " (0 to 127 exist)");
        out.kind = CableMessage::Kind::REGISTER_READ;
        out.index = bytes[1];
        return true;
      }
      if (n == MSG_REGISTER_WRITE_SIZE) {
        if (bytes[1] < MSG_REGISTER_WRITE)
          return fail(error, "register write without the write flag (index byte " + std::to_string(bytes[1]) + ")");
        out.kind = CableMessage::Kind::REGISTER_WRITE;
        // The check above keeps this subtraction from wrapping below zero.
        out.index = static_cast<uint8_t>(bytes[1] - MSG_REGISTER_WRITE);
        out.value = tethra::get_le32(bytes + 2);
        return true;
      }
      return fail(error, length_error("MSG_REGISTER", n));
    default:
      return fail(error, "unknown message type " + std::to_string(bytes[0]));
  }
}

}  // namespace tethrasim
