// Interrupts and the events of the virtual clock. The display and the timers
// work out what happened by `now`; the block hook ends a slice when the clock
// reaches the next event that requests an interrupt, or when an interrupt is
// pending while the CPU has its IRQs masked (so that it is taken as soon as the
// program unmasks them). The run loop then takes it between two blocks, the
// way the CPU takes it between two instructions: Unicorn takes no vector, so
// the machine builds the exception entry itself (IRQ mode, LR_irq, SPSR_irq)
// and jumps to the firmware's handler (firmware_code.h).
//
// A halt is a state of the running target: it makes no progress on the CPU,
// and the clock is moved on to the next event instead of spinning.
#include <unicorn/unicorn.h>

#include <algorithm>

#include "machine/firmware_code.h"
#include "machine/machine.h"

namespace tethrasim {

namespace {
constexpr uint32_t CPSR_IRQ_MASKED = 0x80;
constexpr uint32_t CPSR_KEEP_ON_ENTRY = 0xF0000040;  // the condition flags and the FIQ mask
constexpr uint32_t MODE_IRQ = 0x12;
constexpr uint32_t MODE_SUPERVISOR = 0x13;
// What wakes the CPU from a stop: the keys, the serial port and the cartridge.
constexpr uint16_t STOP_WAKE_SOURCES = (1u << 7) | (1u << 12) | (1u << 13);
}  // namespace

void Machine::sync_events() {
  const uint64_t now = cart_.clock().now();
  const uint16_t requests = display_.catch_up(now) | timers_.catch_up(now);
  if (requests) request_interrupt(requests);
  serial_.catch_up();  // a word whose last bit is in requests its interrupt
  const uint64_t display_next = display_.next_event(now);
  const uint64_t timer_next = timers_.next_event();
  const uint64_t serial_next = serial_.completion_interrupts() ? serial_.completes_at() : UINT64_MAX;
  next_event_ = std::min({display_next, timer_next, serial_next});
}

void Machine::request_interrupt(uint16_t bits) {
  io_[IO_IF / 2] |= bits & 0x3FFF;
  update_irq_line();
}

void Machine::update_irq_line() { irq_line_ = (io_[IO_IME / 2] & 1) && (io_[IO_IE / 2] & io_[IO_IF / 2] & 0x3FFF); }

bool Machine::cpu_takes_irq() const { return irq_line_ && !(cpsr() & CPSR_IRQ_MASKED); }

void Machine::enter_exception(uint32_t mode, uint32_t return_address, uint32_t vector) {
  const uint32_t status = cpsr();
  // Writing the mode first switches the banked registers; SPSR and LR are then the new mode's.
  const uint32_t entry = (status & CPSR_KEEP_ON_ENTRY) | CPSR_IRQ_MASKED | mode;
  uc_reg_write(uc_, UC_ARM_REG_CPSR, &entry);
  uc_reg_write(uc_, UC_ARM_REG_SPSR, &status);
  uc_reg_write(uc_, UC_ARM_REG_LR, &return_address);
  uc_reg_write(uc_, UC_ARM_REG_PC, &vector);
}

void Machine::enter_irq() {
  // LR_irq is the next instruction's address + 4, in ARM and Thumb state alike:
  // the handler returns with subs pc, lr, #4.
  enter_exception(MODE_IRQ, pc() + 4, FIRMWARE_IRQ_VECTOR);
  // The core's entry refills the pipeline at the vector: an N fetch and an S
  // fetch there (the instructions that were in the pipeline are dropped).
  cycles_->charge(cycles_->access_cycles(FIRMWARE_IRQ_VECTOR, 4, 1, false) +
                  cycles_->access_cycles(FIRMWARE_IRQ_VECTOR + 4, 4, 1, true));
  interrupts_taken_++;
}

void Machine::enter_firmware_routine(uint32_t address) { enter_exception(MODE_SUPERVISOR, pc(), address); }

void Machine::begin_halt(bool stop, const char* what) {
  const uint16_t enabled = io_[IO_IE / 2] & (stop ? STOP_WAKE_SOURCES : 0x3FFF);
  if (enabled == 0) {
    stop_target(TargetState::HALTED, std::string(what) + " at PC 0x" + hex32(pc()) +
                                         ": no interrupt source enabled, the program will not run again");
    return;
  }
  halt_ = stop ? Halt::STOP : Halt::HALT;
  // The block hook stops the CPU at the next block; the run loop then waits.
  request_stop();
}

bool Machine::halt_ends() const {
  const uint16_t wake = halt_ == Halt::STOP ? STOP_WAKE_SOURCES : 0x3FFF;
  return (io_[IO_IE / 2] & io_[IO_IF / 2] & wake) != 0;
}

bool Machine::wait_while_halted() {
  VirtualClock& clock = cart_.clock();
  for (;;) {
    sync_events();
    if (halt_ends()) {
      halt_ = Halt::NONE;
      return true;
    }
    // Nothing happens on the CPU until the next event: the clock goes there
    // at once, or as far as the slice reaches. The slice's budget counts
    // cycles while the CPU is halted.
    const uint64_t left = budget_ > executed_ ? budget_ - executed_ : 0;
    const uint64_t now = clock.now();
    const uint64_t until = next_event_ > now ? next_event_ - now : 0;
    const uint64_t step = until < left ? until : left;
    clock.advance(step);
    executed_ += step;
    if (step == left) {
      sync_events();
      if (halt_ends()) {
        halt_ = Halt::NONE;
        return true;
      }
      return false;
    }
  }
}

void Machine::set_keys(uint16_t held) {
  sync_events();
  if (uint16_t request = keypad_.set_held(held)) request_interrupt(request);
}

}  // namespace tethrasim
