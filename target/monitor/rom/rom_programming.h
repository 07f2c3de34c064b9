// Programming the cartridge's flash ROM while its data still arrives: each
// program operation is started, then some of the next words are received,
// then the chip is polled, so that the link and the chip work at once.
#pragma once

#include <stdint.h>

namespace target {

// Receives up to k of the words still owed (words_owed) at receive_cursor.
void receive_ahead(uint32_t k);

// Programs n halfwords from `buffer` at halfword index h of the whole ROM (its
// bank is selected). With `stream`, first arranges to receive (n + 1) / 2
// words into `buffer` while programming, and receives all of them whatever
// happens. The chips are left reading their array, and what they read back is
// compared with `buffer`: the first halfword that differs is noted as the
// failure ROM_FAULT_VERIFY. Nothing is programmed once a failure has been
// noted (rom_fault.h).
void program_rom_chunk(uint32_t h, volatile uint16_t* buffer, uint32_t n, bool stream);

}  // namespace target
