#include "console.h"

#include <cstdarg>
#include <cstdio>

namespace slotio {

namespace {

std::string vformat_text(const char* format, std::va_list args) {
  std::va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

}  // namespace

void print(std::ostream& out, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const std::string text = vformat_text(format, args);
  va_end(args);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
}

std::string format_text(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string text = vformat_text(format, args);
  va_end(args);
  return text;
}

}  // namespace slotio
