// CMD_TRANSFER_CRC and the CRC's table.
#include "link_check.h"

#include "command_handlers.h"
#include "memory_map.h"
#include "serial_link.h"

namespace target {

namespace {

constexpr uint32_t POLYNOMIAL = 0xEDB88320;

}  // namespace

// In the fast RAM the monitor runs from, outside its image.
void crc_table_fill() {
  static_assert(CRC_TABLE_ADDRESS == 0x03004000, "monitor.ld places crc_table_entries there");
  volatile uint32_t* const t = const_cast<volatile uint32_t*>(crc_table_entries);
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? POLYNOMIAL ^ (c >> 1) : c >> 1;
    t[n] = c;
  }
}

uint32_t link_crc = 0xFFFFFFFF;
uint32_t transfer_crc = 0;

extern "C" void handle_transfer_crc(const CommandRecord&) { send_word(transfer_crc); }

}  // namespace target
