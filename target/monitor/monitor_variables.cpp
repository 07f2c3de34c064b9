// The variables live inside the block that the loader's DMA moves, so their
// starting values arrive with the code: nothing has to run to set them.
#include "monitor_variables.h"

namespace target {

uint16_t current_save_type = 0;
uint16_t save_chip_index = 0;
uint8_t cart_flags = 0;
uint32_t rom_kind = 0;
uint32_t rom_size = 0;
uint32_t block_size = 0;
uint32_t top_boot = 0;
// Bank values in use are 0x000, 0x010, 0x400, 0x800 and 0xC00; whatever the
// mapper holds at start, the first selection must write it.
uint16_t current_rom_bank = ROM_BANK_UNKNOWN;
bool save_write_failed = false;

}  // namespace target
