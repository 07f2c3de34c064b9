// The numbers of the command line: start offset and length.
#pragma once

#include <cstdint>
#include <string>

namespace slotio {

enum class NumberReading {
  NUMBER,        // `value` holds it
  NOT_A_NUMBER,  // something in the text is no part of the syntax
  TOO_LARGE,     // the value, with its suffix, does not fit in 32 bits
};

struct ReadNumber {
  NumberReading reading = NumberReading::NOT_A_NUMBER;
  std::uint32_t value = 0;
};

// The whole text must be the number: optional leading white space, an
// optional sign, then at least one digit of the base, and with take_suffix
// one K or M (either case) that multiplies by 1,024 or 1,048,576; nothing may
// follow. The base is 16 only when the text begins with exactly "0x" (lower-
// case x), else 10. A minus sign negates modulo 2^32, so "-1" reads as
// 0xFFFFFFFF, as "0xFFFFFFFF" and "4294967295" do. Anything else is refused
// rather than read as far as it goes: a typo would otherwise become a write at
// offset 0 or of the wrong size.
ReadNumber read_number(const std::string& text, bool take_suffix);

}  // namespace slotio
