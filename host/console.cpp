/*
 * Text is formatted into a string first, then written and flushed whole; its last character
 * decides whether the line counts as open.
 */
#include "console.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>

namespace slotio {

namespace {

volatile std::sig_atomic_t line_open = 0;
volatile std::sig_atomic_t silenced = 0;

std::string vformat_text(const char* format, std::va_list args) {
  // The measuring pass uses up its argument list, so it gets a copy and `args` stays fresh for the
  // second pass.
  std::va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length <= 0) return {};
  // One byte more for vsnprintf's final zero: "abc" measures 3, takes 4, and is cut back to 3.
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
  // Empty text must stop here, as back() needs a character.
  if (silenced != 0 || text.empty()) return;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  line_open = text.back() != '\n';
}

bool console_line_open() { return line_open != 0; }

void silence_console() { silenced = 1; }

std::string format_text(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string text = vformat_text(format, args);
  va_end(args);
  return text;
}

}  // namespace slotio
