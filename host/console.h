// Formatted console output. Every message of the tool goes through here to
// the run's output stream (stdout in the binaries, a string in tests).
#pragma once

#include <ostream>

namespace slotio {

// printf-style; the stream is flushed so that progress characters show at once.
void print(std::ostream& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace slotio
