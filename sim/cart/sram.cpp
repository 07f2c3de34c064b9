#include "cart/sram.h"

namespace tethrasim {

// Unwritten SRAM of a new cartridge reads as erased, as a missing save file is created.
Sram::Sram(uint32_t size) : bytes_(size, 0xFF), mask_(size - 1) {}

}  // namespace tethrasim
