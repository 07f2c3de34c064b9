// Which save memory the cartridge carries: sets current_save_type (and
// save_chip_index for a flash save chip) and returns the SaveType code.
#pragma once

#include <stdint.h>

namespace target {

uint16_t detect_save_type();

}  // namespace target
