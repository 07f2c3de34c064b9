// The messages that the host writes to pipe 0, one whole message per write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tethrasim {

struct CableMessage {
  enum class Kind { COMMAND, READ, WRITE, REGISTER_READ, REGISTER_WRITE };
  Kind kind = Kind::COMMAND;
  uint32_t words[4] = {};  // COMMAND: code, address, length, extra
  uint32_t count = 0;      // READ / WRITE: number of 32-bit words
  uint8_t index = 0;       // REGISTER_*: 0..127
  uint32_t value = 0;      // REGISTER_WRITE
};

// Decodes one pipe-0 write. False (with `error` saying why) when the bytes are
// no message the cable knows: the cable must not guess at what was meant.
bool decode_cable_message(const uint8_t* bytes, std::size_t n, CableMessage& out, std::string& error);

}  // namespace tethrasim
