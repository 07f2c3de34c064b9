// Every value on the link, and every number on the cable socket's wire, is a
// 32-bit word moved as 4 little-endian bytes, whatever the byte order of the
// machine the program runs on. Freestanding: nothing beyond <stdint.h>.
#pragma once

#include <stdint.h>

namespace tethra {

constexpr void put_le32(uint8_t* bytes, uint32_t value) {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
  bytes[2] = static_cast<uint8_t>(value >> 16);
  bytes[3] = static_cast<uint8_t>(value >> 24);
}

constexpr uint32_t get_le32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace tethra
