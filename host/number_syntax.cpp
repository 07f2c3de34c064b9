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
  return value >= 0 && static_cast<unsigned>(value) < base ? value : -1;
}

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::uint32_t read_number(const std::string& text, bool take_suffix) {
  const char* at = text.c_str();
  unsigned base = 10;
  if (at[0] == '0' && at[1] == 'x') {
    base = 16;
    at += 2;
  }
  while (is_space(*at)) ++at;
  bool negative = false;
  if (*at == '+' || *at == '-') negative = *at++ == '-';

  std::uint64_t value = 0;
  bool too_large = false;
  for (int digit; (digit = digit_value(*at, base)) >= 0; ++at) {
    if (too_large) continue;
    value = value * base + static_cast<unsigned>(digit);
    too_large = value > 0xFFFFFFFFu;
  }

  std::uint32_t result = static_cast<std::uint32_t>(value);
  if (too_large)
    result = 0xFFFFFFFFu;
  else if (negative)
    result = 0u - result;

  if (take_suffix) {
    if (*at == 'k' || *at == 'K')
      result <<= 10;
    else if (*at == 'm' || *at == 'M')
      result <<= 20;
  }
  return result;
}

}  // namespace slotio
