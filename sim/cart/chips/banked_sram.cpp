#include "cart/chips/banked_sram.h"

namespace tethrasim {

// Battery-backed SRAM holds whatever it last held; a new part reads 0xFF like
// the files that are created erased.
BankedSram::BankedSram(uint32_t size, const Mapper& mapper)
    : bytes_(size, 0xFF), mapper_(mapper), bank_mask_(size / SAVE_BANK_BYTES - 1) {}

}  // namespace tethrasim
