// The end-to-end check of the data that crosses the cable: the host keeps
// zlib's CRC-32 of the bytes it sends or receives for a data-moving command,
// and the monitor keeps the same CRC of the words as they reached it or left
// it (CMD_TRANSFER_CRC). The two differ when a word was damaged on the way,
// or when the replies and the commands are out of step.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transport.h"

namespace slotio {

// zlib's crc32 of `bytes` bytes at `data`, continuing from `crc` (0 to start).
std::uint32_t link_crc(const void* data, std::size_t bytes, std::uint32_t crc = 0);

// The monitor's CRC of the data of its last data-moving command (CMD_TRANSFER_CRC).
std::uint32_t monitor_transfer_crc(Transport& cable);

// The error lines. The read's says that `file_name` was left as it was (the
// caller keeps it so, by not committing its output).
[[noreturn]] void end_run_damaged_read(const char* operation_name, const char* file_name);
[[noreturn]] void end_run_damaged_write(const char* operation_name);
// A reply that no monitor of this build can send: a word was lost, added or
// damaged on the way, and the replies no longer belong to their commands.
[[noreturn]] void end_run_out_of_step(const char* operation_name, const char* what, std::uint32_t value);

}  // namespace slotio
