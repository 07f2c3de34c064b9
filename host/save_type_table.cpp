#include "save_type_table.h"

#include "tethra_protocol.h"

namespace slotio {

using namespace tethra;

SaveTypeEntry look_up_save_type(std::uint32_t save_type, std::uint32_t cart_flags) {
  switch (save_type) {
    case SAVE_SRAM256K:
      return {"SRAM256K", 0x8000, 0x1000};
    case SAVE_SRAM_BANKED:
      // Flags 2: the mapper answered the save-bank probe, so the SRAM is banked to 1 MB.
      if (cart_flags == 2) return {"SRAM8M", 0x100000, 0x1000};
      return {"SRAM2M", 0x40000, 0x1000};
    case SAVE_FLASH512K:
      return {"FLASH512K", 0x10000, 0x1000};
    case SAVE_EEP4K:
      return {"EEP4K", 0x200, 0x200};
    case SAVE_EEP64K:
      return {"EEP64K", 0x2000, 0x2000};
    case SAVE_FLASH1M:
      return {"FLASH1M", 0x20000, 0x1000};
    case SAVE_FLASH8M:
      return {"FLASH8M", 0xFE000, 0x2000};
    default:
      return {nullptr, 0, 0x1000};
  }
}

}  // namespace slotio
