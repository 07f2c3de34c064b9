// The tool's one data buffer: first the upload image, then the chunk buffer of
// the operations and the data buffer of the host I/O service. Nothing on the
// data path allocates; everything moves through here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace slotio {

inline constexpr std::size_t TRANSFER_BUFFER_SIZE = 1048576;

// Word-aligned; zero when a run starts.
extern std::uint8_t transfer_buffer[TRANSFER_BUFFER_SIZE];

// Back to all zero, as at process start; the driver calls it when a run starts,
// so that runs in one test process see what a fresh process sees.
void clear_transfer_buffer();

}  // namespace slotio
