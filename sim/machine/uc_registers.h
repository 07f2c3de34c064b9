// Unicorn's number for ARM register rN: r13-r15 are numbered apart from
// r0-r12, so they cannot be reached as R0 + n.
#pragma once

#include <unicorn/unicorn.h>

namespace tethrasim {

inline int uc_arm_register(int n) {
  static constexpr int HIGH_REGS[] = {UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC};
  return n <= 12 ? UC_ARM_REG_R0 + n : HIGH_REGS[n - 13];
}

}  // namespace tethrasim
