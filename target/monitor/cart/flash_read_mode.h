// Returns the flash chips at a halfword index to reading their array, in the
// ROM bank that is selected (it selects none).
#pragma once

#include <stdint.h>

namespace target {

void flash_read_mode(uint32_t h);

}  // namespace target
