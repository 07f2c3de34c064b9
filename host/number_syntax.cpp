/*
 * Reads a number in one pass: prefix, white space, sign, digits, suffix, then a check that nothing
 * is left. Syntax is judged before size, so 99999999999x is NOT_A_NUMBER, not TOO_LARGE.
 */
#include "number_syntax.h"

namespace slotio {

namespace {

int digit_value(char c, unsigned base) {
  int value = -1;
  if (c >= '0' && c <= '9')
    value = c - '0';
  else if (c >= 'a' && c <= 'z')
    value = c - 'a' + 10;
  else if (c >= 'A' && c <= 'Z')
    value = c - 'A' + 10;
  // A letter at or above the base ends the digits: in base 10 the k of 64k gives 20, hence -1, and
  // is left for the suffix.
  return value >= 0 && static_cast<unsigned>(value) < base ? value : -1;
}

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr std::uint64_t MAX_32 = 0xFFFFFFFFu;

}  // namespace

ReadNumber read_number(const std::string& text, bool take_suffix) {
  const char* at = text.c_str();
  const char* const end = at + text.size();  // a zero byte inside the text is no end
  unsigned base = 10;
  if (at[0] == '0' && at[1] == 'x') {
    base = 16;
    at += 2;
  }
  while (at < end && is_space(*at)) ++at;
  bool negative = false;
  if (at < end && (*at == '+' || *at == '-')) negative = *at++ == '-';

  std::uint64_t value = 0;
  bool too_large = false;
  const char* const digits = at;
  for (int digit; at < end && (digit = digit_value(*at, base)) >= 0; ++at) {
    value = value * base + static_cast<unsigned>(digit);
    if (value > MAX_32) {
      too_large = true;
      // Held at 2^32, the value can still take another digit or the shift by 20 (2^52) within 64
      // bits.
      value = MAX_32 + 1;  // stays above the limit without overflowing
    }
  }
  if (at == digits) return {};

  if (take_suffix && at < end) {
    if (*at == 'k' || *at == 'K') {
      value <<= 10;
      ++at;
    } else if (*at == 'm' || *at == 'M') {
      value <<= 20;
      ++at;
    }
  }
  if (at != end) return {};
  if (too_large || value > MAX_32) return {NumberReading::TOO_LARGE, 0};

  std::uint32_t result = static_cast<std::uint32_t>(value);
  if (negative) result = 0u - result;
  return {NumberReading::NUMBER, result};
}

}  // namespace slotio
