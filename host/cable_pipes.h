// Checked access to the cable's pipes. A write or read that fails or comes
// back short ends the run with a clear message: every later exchange would be
// out of step, so going on could only produce garbage.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transport.h"

namespace slotio {

inline constexpr const char* CABLE_WRITE_FAILED = "Error: cable write failed.\n";
inline constexpr const char* CABLE_READ_FAILED = "Error: cable read failed.\n";

// pipe: PIPE_MSG (one whole message) or PIPE_OUT. Zero bytes write nothing.
void pipe_write(Transport& cable, int pipe, const void* data, std::size_t n);
void pipe_write_word(Transport& cable, int pipe, std::uint32_t value);

// Exactly n bytes from PIPE_IN. Zero bytes read nothing.
void pipe_read(Transport& cable, void* data, std::size_t n);
std::uint32_t pipe_read_word(Transport& cable);
// pipe_read() given up after `milliseconds`: false then, and the pipes are out
// of step until the cable is reopened.
bool pipe_read_within(Transport& cable, void* data, std::size_t n, unsigned milliseconds);

}  // namespace slotio
