// Strict alignment: a memory hook over the whole address space that stops the
// target on a misaligned halfword or word access. Stopping goes through the
// block hook's flag (stop_target), never uc_emu_stop from inside an access.
//
// Inside a memory hook Unicorn's PC register still holds the start of the
// translated block, so the PC that the report names comes from an instruction
// hook that notes each instruction's address. That hook is the dearer half of
// strict mode; both exist only while it is on.
#include <unicorn/unicorn.h>

#include <stdexcept>
#include <string>

#include "cart/contents_file.h"
#include "machine/machine.h"

namespace tethrasim {

struct AlignmentHooks {
  static void instruction(uc_engine*, uint64_t address, uint32_t, void* user) {
    static_cast<Machine*>(user)->instruction_address_ = static_cast<uint32_t>(address);
  }
  // Called once per register of an LDM/STM, with that register's address.
  // Unicorn calls it for the whole access before it splits a misaligned one
  // into aligned pieces for a device, so each access is judged as the CPU made it.
  static void access(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t, void* user) {
    if ((size == 2 || size == 4) && (address & static_cast<uint64_t>(size - 1)) != 0)
      static_cast<Machine*>(user)->misaligned_access(type == UC_MEM_WRITE, static_cast<uint32_t>(address), size);
  }
};

void Machine::set_strict_alignment(bool on) {
  if (on == strict_alignment()) return;
  if (on) {
    uc_hook memory = 0, instruction = 0;
    if (uc_hook_add(uc_, &memory, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
                    reinterpret_cast<void*>(&AlignmentHooks::access), this, 1, 0) != UC_ERR_OK ||
        uc_hook_add(uc_, &instruction, UC_HOOK_CODE, reinterpret_cast<void*>(&AlignmentHooks::instruction), this, 1,
                    0) != UC_ERR_OK)
      throw std::runtime_error("CPU emulator: cannot add the alignment hooks");
    alignment_hooks_[0] = memory;
    alignment_hooks_[1] = instruction;
  } else {
    for (std::size_t& h : alignment_hooks_) {
      uc_hook_del(uc_, h);
      h = 0;
    }
  }
  // Code translated before the change was made without (or with) the hooks' calls.
  uc_ctl_remove_cache(uc_, uint64_t{0}, uint64_t{0x10000000});
}

void Machine::misaligned_access(bool write, uint32_t address, int size) {
  misaligned_accesses_++;
  stop_target(TargetState::FAULTED, std::string("misaligned ") + (write ? "write" : "read") + " at 0x" +
                                        hex32(address) + " (" + std::to_string(size) + " bytes) at PC 0x" +
                                        hex32(instruction_address_));
}

}  // namespace tethrasim
