// Returns the flash chips at a halfword index to reading their array, in the
// ROM bank that is selected (it selects none): the ROM's chips as the row of
// their kind says (rom/rom_kind.h), and the large flash save, which shares
// the ROM space. The one entry of this layer that knows both.
#pragma once

#include <stdint.h>

namespace target {

void flash_read_mode(uint32_t h);

}  // namespace target
