/*
 * Defines the storage behind every transfer and the routine that zeroes it.
 */
#include "transfer_buffer.h"

#include <cstring>

namespace slotio {

alignas(4) std::uint8_t transfer_buffer[TRANSFER_BUFFER_SIZE];

void clear_transfer_buffer() { std::memset(transfer_buffer, 0, sizeof transfer_buffer); }

}  // namespace slotio
