// The check of every word that crosses the serial link: a CRC-32 (the
// reflected polynomial 0xEDB88320, as zlib's crc32) of the words' bytes in
// link order, each word's lowest byte first. serial_receive and serial_send
// keep it up to date in the time each transfer takes on the link; the
// command loop starts it anew for every data-moving command and keeps its
// value once that command's data has moved, for CMD_TRANSFER_CRC.
#pragma once

#include <stdint.h>

#include "checks_build.h"

namespace target {

// The running CRC in its working (inverted) form.
extern uint32_t link_crc;
// The CRC of the data of the last command that moved data.
extern uint32_t transfer_crc;

// The table of the CRC's bytes, 256 words at CRC_TABLE_ADDRESS (placed there
// by monitor.ld); the command loop fills it before the first command.
extern "C" const uint32_t crc_table_entries[256];
void crc_table_fill();
inline const uint32_t* crc_table() { return crc_table_entries; }

[[gnu::always_inline]] inline uint32_t crc_add_word(uint32_t crc, uint32_t word) {
  if constexpr (!tethra::CHECKS_BUILT) return crc;
  const uint32_t* const t = crc_table();
  crc = t[(crc ^ word) & 0xFF] ^ (crc >> 8);
  crc = t[(crc ^ (word >> 8)) & 0xFF] ^ (crc >> 8);
  crc = t[(crc ^ (word >> 16)) & 0xFF] ^ (crc >> 8);
  return t[(crc ^ (word >> 24)) & 0xFF] ^ (crc >> 8);
}

inline void link_crc_start() { link_crc = 0xFFFFFFFF; }
inline void link_crc_keep() { transfer_crc = ~link_crc; }

}  // namespace target
