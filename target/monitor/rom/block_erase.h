// Erasing one erase block of the cartridge's flash ROM, for every flash kind
// the detection knows, with the parameter areas of the boot-block and
// JEDEC-style chips erased piece by piece.
#pragma once

#include <stdint.h>

namespace target {

// h: a halfword index into the whole ROM (byte offset / 2). Selects its bank
// and erases the block that holds it, unless block_size bytes from it read
// blank. Leaves Intel-style chips reading status: the caller returns them to
// read mode with flash_read_mode(h). A failure is noted (rom_fault.h).
void erase_block(uint32_t h);

}  // namespace target
