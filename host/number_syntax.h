// The numbers of the command line: start offset and length.
#pragma once

#include <cstdint>
#include <string>

namespace slotio {

// Leading white space, an optional sign, then digits; base 16 only when the
// text begins with exactly "0x". A value too large for 32 bits reads as
// 0xFFFFFFFF; a minus sign negates modulo 2^32. With take_suffix, a K or M
// (either case) right after the digits multiplies by 1,024 or 1,048,576.
std::uint32_t read_number(const std::string& text, bool take_suffix);

}  // namespace slotio
