#include "cart/flash_read_mode.h"

#include "cart/bank_control.h"
#include "cart/cartridge_bus.h"
#include "cart/flash_commands.h"
#include "cart/jedec_flash_commands.h"
#include "monitor_variables.h"
#include "tethra_protocol.h"

namespace target {

void flash_read_mode(uint32_t h) {
  using namespace tethra;
  const uintptr_t a = ROM_BASE + 2 * window_index_of_halfword(h);
  switch (rom_kind) {
    case FLASH_BUFFERED:
    case FLASH_TOP_BOOT:
    case FLASH_BOTTOM_BOOT:
      rom_write(a, FLASH_READ_ARRAY);
      break;
    case FLASH_BUFFERED_PAIR:
      rom_write(a + 2, FLASH_READ_ARRAY);
      rom_write(a, FLASH_READ_ARRAY);
      break;
    case FLASH_BOOT_PAIR:
    case FLASH_PAGE_PAIR:
      rom_write(a, FLASH_READ_ARRAY);
      rom_write(a + 2, FLASH_READ_ARRAY);
      break;
    case FLASH_JEDEC_1M:
    case FLASH_JEDEC_2M:
      rom_write(a, FLASH_JEDEC_RESET);
      break;
    default:
      break;
  }
  // The large flash save shares the ROM space and is given read array with it.
  if (current_save_type == SAVE_FLASH8M) rom_write(ROM_BASE, FLASH_READ_ARRAY);
}

}  // namespace target
