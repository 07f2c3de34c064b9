// Formatted console output. Every message of the tool goes through here to
// the run's output stream (stdout in the binaries, a string in tests).
#pragma once

#include <ostream>
#include <string>

namespace slotio {

// printf-style; the stream is flushed so that progress characters show at once.
void print(std::ostream& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Async-signal-safe, for an interrupt handler: whether the last text printed
// left a line open (progress characters), and stopping all further output
// (on Windows the handler runs beside the main thread).
bool console_line_open();
void silence_console();

// printf-style into a string, for the message of end_run().
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace slotio
