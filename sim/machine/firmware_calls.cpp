// The firmware's software-interrupt calls, done natively: Unicorn raises the
// SWI through the interrupt hook with PC already past the instruction and no
// vector taken, so a call that returns just returns from the hook.
//
// Div (6), DivArm (7), Sqrt (8), CpuSet (0x0B), CpuFastSet (0x0C) and the
// decompressors (0x11, 0x12, 0x14, 0x15) are in firmware_maths.h; IntrWait (4)
// and VBlankIntrWait (5) run as the firmware's code on the CPU (firmware_code.h).
//
// Not modelled: what the real firmware checks before its restart jumps into
// the cartridge (its header, beyond the address): the restart goes to
// 0x08000000 whatever the cartridge holds, and the CPU runs what the ROM has
// there as long as its chips read array.
#include <unicorn/unicorn.h>

#include <algorithm>

#include "machine/firmware_code.h"
#include "machine/machine.h"
#include "sim_base.h"

namespace tethrasim {

namespace {
constexpr uint32_t RESTART_FLAG = 0x03007FFA;
constexpr uint32_t FIRMWARE_AREA = 0x03007E00;  // the firmware's own top of the 32 KB RAM
constexpr uint32_t IO_DISPCNT = 0x000;
}  // namespace

void Machine::software_interrupt() {
  uint32_t after = pc();
  bool thumb = (cpsr() & 0x20) != 0;
  // The firmware takes the function from the byte at [lr - 2]: the Thumb
  // comment, or bits 16-23 of the ARM comment.
  uint8_t function = 0;
  if (uc_mem_read(uc_, after - 2, &function, 1) != UC_ERR_OK) {
    stop_target(TargetState::FAULTED, "firmware call from unreadable memory at PC 0x" + hex32(after));
    return;
  }
  uint32_t call_at = after - (thumb ? 2 : 4);
  switch (function) {
    case 0:
      firmware_soft_restart();
      break;
    case 1:
      firmware_register_ram_reset(reg(0));
      break;
    case 2:
      begin_halt(false, "halt (firmware call 2)");
      break;
    case 3:
      begin_halt(true, "stop (firmware call 3)");
      break;
    case 4:
      enter_firmware_routine(FIRMWARE_INTR_WAIT);
      break;
    case 5:
      enter_firmware_routine(FIRMWARE_VBLANK_INTR_WAIT);
      break;
    case 6:
    case 7:
    case 8:
    case 0x0B:
    case 0x0C:
    case 0x11:
    case 0x12:
    case 0x14:
    case 0x15:
      firmware_maths_call(function);
      break;
    default:
      stop_target(TargetState::FAULTED, "unknown firmware call " + std::to_string(function) + " at PC 0x" +
                                            hex32(call_at) + ": not modelled");
  }
}

void Machine::firmware_maths_call(uint8_t function) {
  const uint32_t r0 = reg(0), r1 = reg(1), r2 = reg(2);
  std::string note;
  switch (function) {
    case 6:    // Div: r0 / r1
    case 7: {  // DivArm: r1 / r0
      const uint32_t numerator = function == 6 ? r0 : r1, denominator = function == 6 ? r1 : r0;
      if (denominator == 0) {
        // The hardware's firmware never returns from this one.
        stop_target(TargetState::FAULTED, std::string(function == 6 ? "Div" : "DivArm") + " (firmware call " +
                                              std::to_string(function) + ") of 0x" + hex32(numerator) +
                                              " by zero at PC 0x" + hex32(pc()));
        return;
      }
      const Quotient q = firmware_divide(numerator, denominator);
      set_reg(0, q.quotient);
      set_reg(1, q.remainder);
      set_reg(3, q.magnitude);
      return;
    }
    case 8:
      set_reg(0, firmware_sqrt(r0));
      return;
    case 0x0B:
      firmware_cpu_set(*this, r0, r1, r2);
      break;
    case 0x0C:
      firmware_cpu_fast_set(*this, r0, r1, r2);
      break;
    case 0x11:
    case 0x12:
      firmware_lz77_uncompress(*this, r0, r1, function == 0x12, note);
      break;
    default:
      firmware_rl_uncompress(*this, r0, r1, function == 0x15, note);
      break;
  }
  drop_stale_code();
  if (!note.empty()) log(note + " (firmware call " + std::to_string(function) + " at PC 0x" + hex32(pc()) + ")");
}

void Machine::firmware_soft_restart() {
  // The flag lies inside the area the restart clears: it is read first.
  uint8_t flag = iwram_[RESTART_FLAG - IWRAM_BASE];
  std::fill(iwram_.begin() + (FIRMWARE_AREA - IWRAM_BASE), iwram_.end(), 0);
  invalidate_code(FIRMWARE_AREA, IWRAM_BASE + IWRAM_SIZE);
  invalidate_code(IWRAM_TOP_MIRROR + (FIRMWARE_AREA - IWRAM_BASE), IWRAM_TOP_MIRROR + IWRAM_SIZE);
  reset_cpu_for_start(flag == 0 ? CART_ROM_BASE : EWRAM_BASE);
}

void Machine::firmware_register_ram_reset(uint32_t flags) {
  auto clear = [this](std::vector<uint8_t>& mem, uint32_t base, uint32_t size) {
    std::fill(mem.begin(), mem.begin() + size, 0);
    invalidate_code(base, base + size);
  };
  if (flags & 0x01) clear(ewram_, EWRAM_BASE, EWRAM_SIZE);
  if (flags & 0x02) {
    clear(iwram_, IWRAM_BASE, FIRMWARE_AREA - IWRAM_BASE);
    invalidate_code(IWRAM_TOP_MIRROR, IWRAM_TOP_MIRROR + (FIRMWARE_AREA - IWRAM_BASE));
  }
  if (flags & 0x04) clear(palette_, PALETTE_BASE, PALETTE_SIZE);
  if (flags & 0x08) clear(vram_, VRAM_BASE, VRAM_SIZE);
  if (flags & 0x10) clear(oam_, OAM_BASE, OAM_SIZE);
  if (flags & 0x20) serial_.reset_to_general_purpose();
  if (flags & 0x40) std::fill(io_ + 0x060 / 2, io_ + 0x0B0 / 2, 0);
  if (flags & 0x80) {
    // Everything but the serial port and sound; WAITCNT with it.
    for (uint32_t off = 0; off < IO_SIZE; off += 2) {
      bool serial = off >= 0x120 && off < 0x160;
      bool sound = off >= 0x060 && off < 0x0B0;
      if (!serial && !sound) io_[off / 2] = 0;
    }
    dma_.reset();
    cart_.set_wait_control(0);
    sync_events();
    timers_.reset(cart_.clock().now());
    display_.write_dispstat(0);
    keypad_.write_keycnt(0);
    update_irq_line();
    sync_events();
  }
  io_[IO_DISPCNT / 2] = 0x0080;
}

}  // namespace tethrasim
