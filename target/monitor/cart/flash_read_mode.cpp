#include "cart/flash_read_mode.h"

#include "cart/bank_control.h"
#include "cart/cartridge_bus.h"
#include "cart/flash_commands.h"
#include "monitor_variables.h"
#include "rom/rom_kind.h"
#include "tethra_protocol.h"

namespace target {

void flash_read_mode(uint32_t h) {
  current_rom_kind().read_mode(ROM_BASE + 2 * window_index_of_halfword(h));
  // The large flash save shares the ROM space and is given read array with it.
  if (current_save_type == tethra::SAVE_FLASH8M) rom_write(ROM_BASE, FLASH_READ_ARRAY);
}

}  // namespace target
