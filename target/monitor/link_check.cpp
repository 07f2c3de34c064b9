// CMD_TRANSFER_CRC and the CRC's table.
#include "link_check.h"

#include "command_handlers.h"
#include "serial_link.h"

namespace target {

namespace {

constexpr uint32_t POLYNOMIAL = 0xEDB88320;

constexpr CrcTable make_table() {
  CrcTable t{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? POLYNOMIAL ^ (c >> 1) : c >> 1;
    t.entries[n] = c;
  }
  return t;
}

}  // namespace

// Built by the compiler: the table is part of the image, in the fast RAM the
// monitor runs from.
constinit const CrcTable CRC_TABLE = make_table();

uint32_t link_crc = 0xFFFFFFFF;
uint32_t transfer_crc = 0;

extern "C" void handle_transfer_crc(const CommandRecord&) { send_word(transfer_crc); }

}  // namespace target
