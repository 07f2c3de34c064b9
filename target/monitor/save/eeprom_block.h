// One 8-byte block of the serial EEPROM, moved as a bit stream by DMA.
#pragma once

#include <stdint.h>

namespace target {

// The block address width of a request: 6 bits for the 512-byte part, 14 for
// the 8 KB part. Only that many low bits of a block number go out.
enum class EepromFraming : uint8_t { BITS_6 = 6, BITS_14 = 14 };

void eeprom_read_block(EepromFraming framing, uint32_t block, uint8_t* destination);

// A block read in steps, for a caller that has other work between them: the
// request and the reply's bit stream, then the block's 8 bytes as two
// little-endian words, bytes 0 to 3 (low) and 4 to 7 (high).
struct EepromReply {
  volatile uint16_t units[68];
};
void eeprom_request_block(EepromFraming framing, uint32_t block, EepromReply& reply);
uint32_t eeprom_reply_low(const EepromReply& reply);
uint32_t eeprom_reply_high(const EepromReply& reply);
// Ends with the part's ready wait, which gives up after 0x40000 reads (about
// 0.19 s at the EEPROM's wait states, many times the part's write time). False
// when that wait or the DMA's ran out.
bool eeprom_write_block(EepromFraming framing, uint32_t block, const uint8_t* source);

}  // namespace target
