#include "machine/machine.h"

#include <unicorn/unicorn.h>

#include <cstring>
#include <stdexcept>

#include "machine/firmware_code.h"
#include "machine/png_writer.h"
#include "machine/screen_renderer.h"
#include "machine/uc_registers.h"
#include "sim_base.h"

namespace tethrasim {

// Unicorn's C callbacks, with the machine as user data.
struct MachineHooks {
  static void block(uc_engine* uc, uint64_t address, uint32_t size, void* user) {
    auto* m = static_cast<Machine*>(user);
    m->cycles_->block_reached(static_cast<uint32_t>(address), size);
    if (m->stop_requested_ || m->serial_.waiting() || m->executed_ >= m->budget_ || m->rom_->change_pending() ||
        m->cart_.clock().now() >= m->next_event_ || m->cpu_takes_irq()) {
      // Stopping here, at a block's start, is clean: the block does not run.
      uc_emu_stop(uc);
      return;
    }
    if (address < FIRMWARE_SIZE && !is_firmware_code(static_cast<uint32_t>(address))) {
      m->stop_target(TargetState::FAULTED, "jump into the firmware at PC 0x" + hex32(static_cast<uint32_t>(address)) +
                                               ": its code is not modelled");
      uc_emu_stop(uc);
      return;
    }
    m->last_block_ = static_cast<uint32_t>(address);
    m->last_block_size_ = size;
    m->cycles_->enter_reached();
    m->executed_ += size >= 4 ? size / 4 : 1;
  }
  static void interrupt(uc_engine*, uint32_t intno, void* user) {
    auto* m = static_cast<Machine*>(user);
    m->cycles_->exception_raised();
    // Stopped earlier in this block (a strict-mode access): a firmware call
    // that ends the block must not restart the target past the fault.
    if (m->state_ != TargetState::RUNNING) return;
    if (intno == 2) {
      m->software_interrupt();
    } else {
      m->stop_target(TargetState::FAULTED, "CPU exception " + std::to_string(intno) +
                                               (intno == 4   ? " (data abort)"
                                                : intno == 3 ? " (prefetch abort)"
                                                             : "") +
                                               " at PC 0x" + hex32(m->pc()));
    }
  }
  // Only notes where: the access then fails and uc_emu_start reports it.
  static bool invalid_access(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t, void* user) {
    auto* m = static_cast<Machine*>(user);
    m->fault_address_ = static_cast<uint32_t>(address);
    m->fault_size_ = size;
    return false;
  }
  // The CPU's device accesses. The I/O registers sit on a 32-bit bus with no
  // wait state: one cycle each; the cartridge bus charges its own.
  static uint64_t io_read(uc_engine*, uint64_t offset, unsigned size, void* user) {
    auto* m = static_cast<Machine*>(user);
    m->charge_io_access(IO_BASE + static_cast<uint32_t>(offset));
    return m->io_read(static_cast<uint32_t>(offset), size);
  }
  static void io_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user) {
    auto* m = static_cast<Machine*>(user);
    m->charge_io_access(IO_BASE + static_cast<uint32_t>(offset));
    m->io_write(static_cast<uint32_t>(offset), size, static_cast<uint32_t>(value));
  }
  static uint64_t save_read(uc_engine*, uint64_t offset, unsigned size, void* user) {
    auto* m = static_cast<Machine*>(user);
    m->cycles_->note_device_call(CART_SAVE_BASE + static_cast<uint32_t>(offset));
    return m->save_window_read(CART_SAVE_BASE + static_cast<uint32_t>(offset), size);
  }
  static void save_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user) {
    auto* m = static_cast<Machine*>(user);
    m->cycles_->note_device_call(CART_SAVE_BASE + static_cast<uint32_t>(offset));
    m->save_window_write(CART_SAVE_BASE + static_cast<uint32_t>(offset), size, static_cast<uint32_t>(value));
  }
};

namespace {
void check(uc_err err, const char* what) {
  if (err != UC_ERR_OK) throw std::runtime_error(std::string("CPU emulator: ") + what + ": " + uc_strerror(err));
}
}  // namespace

Machine::Machine(Cartridge& cart, LogSink log)
    : cart_(cart),
      log_sink_(std::move(log)),
      firmware_(FIRMWARE_SIZE),
      ewram_(EWRAM_SIZE),
      iwram_(IWRAM_SIZE),
      palette_(PALETTE_SIZE),
      vram_(VRAM_SIZE),
      oam_(OAM_SIZE),
      serial_(cart.clock(), [this](const std::string& m) { this->log(m); }),
      dma_(*this) {
  serial_.on_interrupt([this] { request_interrupt(1u << 7); });
  check(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_), "open");
  // The ARMv4T core; only accepted before anything else touches the engine.
  check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_TI925T), "CPU model");
  // Exits on with an empty list: slices end only through the block hook.
  check(uc_ctl_exits_enable(uc_), "exits");
  rom_ = std::make_unique<RomMapping>(uc_, cart_);
  cycles_ = std::make_unique<CycleCost>(
      uc_, cart_, *rom_,
      [](const void* owner, uint32_t address, uint32_t size) {
        return static_cast<const Machine*>(owner)->plain_memory(address, size);
      },
      this);
  rom_->observe_device_accesses(
      [](void* owner, uint32_t address) { static_cast<Machine*>(owner)->cycles_->device_access(address); }, this);
  map_memory();
  uc_hook hook;
  check(uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&MachineHooks::block), this, 1, 0),
        "block hook");
  check(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&MachineHooks::interrupt), this, 1, 0),
        "interrupt hook");
  // Called on failing accesses only; unlike the other memory hooks it costs
  // nothing measurable on the accesses that succeed.
  check(
      uc_hook_add(uc_, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&MachineHooks::invalid_access), this, 1, 0),
      "invalid access hook");
  power_on();
}

Machine::~Machine() {
  if (uc_) uc_close(uc_);
}

void Machine::map_memory() {
  // The firmware's code is modelled only where the CPU runs it
  // (firmware_code.h); the rest of the area reads as zeros, and a jump there
  // stops the target (the block hook).
  check(uc_mem_map_ptr(uc_, 0, FIRMWARE_SIZE, UC_PROT_READ | UC_PROT_EXEC, firmware_.data()), "map firmware");
  check(uc_mem_map_ptr(uc_, EWRAM_BASE, EWRAM_SIZE, UC_PROT_ALL, ewram_.data()), "map RAM");
  check(uc_mem_map_ptr(uc_, IWRAM_BASE, IWRAM_SIZE, UC_PROT_ALL, iwram_.data()), "map RAM");
  // The top of the region mirrors the 32 KB RAM (the firmware's flags live there).
  check(uc_mem_map_ptr(uc_, IWRAM_TOP_MIRROR, IWRAM_SIZE, UC_PROT_ALL, iwram_.data()), "map RAM mirror");
  map_decoded_regions();  // palette, video RAM, OAM, the RAMs' mirrors, the open bus
  check(uc_mmio_map(uc_, IO_BASE, IO_SIZE, &MachineHooks::io_read, this, &MachineHooks::io_write, this), "map I/O");
  rom_->map_devices();
  check(uc_mmio_map(uc_, CART_SAVE_BASE, CART_BUS_END - CART_SAVE_BASE, &MachineHooks::save_read, this,
                    &MachineHooks::save_write, this),
        "map save window");
}

void Machine::log(const std::string& message) {
  if (log_lines_.size() < 1000) log_lines_.push_back(message);
  if (log_sink_) log_sink_(message);
}

void Machine::set_reg(int n, uint32_t value) {
  if (n >= 0 && n <= 15) uc_reg_write(uc_, uc_arm_register(n), &value);
}

void Machine::invalidate_code(uint32_t begin, uint32_t end) {
  if (begin >= end) return;
  uc_ctl_remove_cache(uc_, static_cast<uint64_t>(begin), static_cast<uint64_t>(end));
  lane_candidates_.clear();
}

void Machine::charge_io_access(uint32_t address) {
  cycles_->note_device_call(address);
  cart_.clock().advance(1);
}

void Machine::power_on() {
  for (auto* mem : {&ewram_, &iwram_, &palette_, &vram_, &oam_}) std::fill(mem->begin(), mem->end(), 0);
  std::memset(io_, 0, sizeof io_);
  logged_io_.clear();
  logged_unmapped_.clear();
  serial_.reset();
  dma_.reset();
  place_firmware_code();
  display_.reset(cart_.clock().now());
  timers_.reset(cart_.clock().now());
  keypad_.set_held(0);
  keypad_.write_keycnt(0);
  halt_ = Halt::NONE;
  irq_line_ = false;
  next_event_ = UINT64_MAX;
  cart_.power_on();
  rom_->reset();
  cycles_->forget_code();
  invalidate_code(0, CART_BUS_END);
  start_count_++;
  enter_boot_wait();
}

void Machine::place_firmware_code() {
  std::fill(firmware_.begin(), firmware_.end(), 0);
  std::memcpy(firmware_.data() + FIRMWARE_IRQ_VECTOR, &FIRMWARE_IRQ_VECTOR_WORD, 4);
  std::memcpy(firmware_.data() + FIRMWARE_IRQ_HANDLER, FIRMWARE_HANDLER_CODE, sizeof FIRMWARE_HANDLER_CODE);
  invalidate_code(0, FIRMWARE_SIZE);
}

void Machine::power_on_into_cartridge() {
  power_on();
  reset_cpu_for_start(CART_ROM_BASE);
}

void Machine::enter_boot_wait() {
  state_ = TargetState::BOOT_WAIT;
  halt_ = Halt::NONE;
  stop_reason_.clear();
  serial_.reset();
}

// The registers as the firmware leaves them when it hands over to a program.
void Machine::reset_cpu_for_start(uint32_t pc) {
  const struct { uint32_t cpsr, sp; } stacks[] = {{0xD3, 0x03007FE0}, {0xD2, 0x03007FA0}, {0xDF, 0x03007F00}};
  for (const auto& s : stacks) {
    uc_reg_write(uc_, UC_ARM_REG_CPSR, &s.cpsr);
    uc_reg_write(uc_, UC_ARM_REG_SP, &s.sp);
  }
  uint32_t system_mode = 0x1F;  // system mode, interrupts enabled, ARM state
  uc_reg_write(uc_, UC_ARM_REG_CPSR, &system_mode);
  uint32_t zero = 0;
  for (int r = UC_ARM_REG_R0; r <= UC_ARM_REG_R12; ++r) uc_reg_write(uc_, r, &zero);
  uc_reg_write(uc_, UC_ARM_REG_LR, &zero);
  uc_reg_write(uc_, UC_ARM_REG_PC, &pc);
  halt_ = Halt::NONE;
  // The ROM's contents may have changed behind the CPU's back (a file, the
  // library's contents()): code translated from it before is dropped.
  invalidate_code(CART_ROM_BASE, CART_SAVE_BASE);
  state_ = TargetState::RUNNING;
  stop_reason_.clear();
  start_count_++;
}

void Machine::boot(const uint8_t* image, std::size_t size) {
  if (size > EWRAM_SIZE) {
    log("boot: image of " + std::to_string(size) + " bytes cut to the 262144 bytes of RAM");
    size = EWRAM_SIZE;
  }
  std::memcpy(ewram_.data(), image, size);
  invalidate_code(EWRAM_BASE, EWRAM_BASE + EWRAM_SIZE);
  serial_.reset();
  reset_cpu_for_start(EWRAM_BASE);
}

void Machine::start_at(uint32_t pc) {
  serial_.reset();
  reset_cpu_for_start(pc & ~1u);
  if (pc & 1) {
    uint32_t thumb = cpsr() | 0x20;
    uc_reg_write(uc_, UC_ARM_REG_CPSR, &thumb);
  }
}

void Machine::stop_target(TargetState state, const std::string& reason) {
  if (state_ == TargetState::RUNNING) {
    state_ = state;
    stop_reason_ = reason;
    log(reason);
  }
  request_stop();
}

std::string Machine::describe_error(int uc_error) const {
  uint32_t at = pc();
  std::string where = "at PC 0x" + hex32(at);
  std::string what = "0x" + hex32(fault_address_) + " (" + std::to_string(fault_size_) + " bytes) ";
  switch (uc_error) {
    case UC_ERR_INSN_INVALID:
      return "undefined instruction " + where;
    case UC_ERR_READ_UNMAPPED:
      return "read from unmapped memory at " + what + where;
    case UC_ERR_WRITE_UNMAPPED:
      return "write to unmapped memory at " + what + where;
    case UC_ERR_WRITE_PROT:
      return "write to the firmware area at " + what + where;
    case UC_ERR_FETCH_PROT:
    case UC_ERR_FETCH_UNMAPPED:
      if (at < FIRMWARE_SIZE) return "jump into the firmware " + where + ": its code is not modelled";
      if (at >= CART_ROM_BASE && at < CART_SAVE_BASE)
        return "jump into the cartridge " + where + ": " + rom_->why_not_memory(at);
      if (at >= CART_SAVE_BASE && at < CART_BUS_END)
        return "jump into the save window " + where + ": running code from the save memory is not modelled";
      return "instruction fetch from unmapped memory " + where;
    case UC_ERR_READ_UNALIGNED:
    case UC_ERR_WRITE_UNALIGNED:
    case UC_ERR_FETCH_UNALIGNED:
      return "unaligned access " + where;
    default:
      return std::string("CPU emulator error \"") + uc_strerror(static_cast<uc_err>(uc_error)) + "\" " + where;
  }
}

RunOutcome Machine::run(uint64_t instruction_budget) {
  if (state_ != TargetState::RUNNING) return {RunResult::STOPPED, 0};
  if (serial_.waiting()) return {RunResult::WAITING_ON_SERIAL, 0};
  budget_ = instruction_budget;
  executed_ = 0;
  stop_requested_ = false;
  for (;;) {
    drop_stale_code();  // RAM written through a mirror
    if (halted() && !wait_while_halted()) break;
    sync_events();
    if (cpu_takes_irq()) enter_irq();
    // Map changes wait for a block boundary; this is one.
    rom_->apply();
    uint32_t begin = pc() | ((cpsr() & 0x20) ? 1 : 0);  // without the bit, Unicorn resumes in ARM state
    uc_err err = uc_emu_start(uc_, begin, 0, 0, 0);
    if (err == UC_ERR_WRITE_PROT && rom_->contains(fault_address_) && replay_rom_store()) continue;
    // Code from the cartridge: its stretch becomes memory if its chips read array.
    if (err == UC_ERR_FETCH_PROT && rom_->contains(pc()) && rom_->promote(pc())) continue;
    if (err != UC_ERR_OK) {
      stop_target(TargetState::FAULTED, describe_error(err));
      break;
    }
    if (state_ != TargetState::RUNNING) break;
    // A halt stopped the CPU: the loop's top waits for its interrupt.
    if (halted()) {
      stop_requested_ = false;
      continue;
    }
    // Otherwise the slice went on after a map change, an event or an interrupt.
    if (stop_requested_ || serial_.waiting() || executed_ >= budget_) break;
  }
  cycles_->end_run();
  if (state_ != TargetState::RUNNING) return {RunResult::STOPPED, executed_};
  if (serial_.waiting()) return {RunResult::WAITING_ON_SERIAL, executed_};
  return {RunResult::BUDGET_SPENT, executed_};
}

uint32_t Machine::reg(int n) const {
  uint32_t value = 0;
  if (n < 0 || n > 15) return 0;
  uc_reg_read(uc_, uc_arm_register(n), &value);
  return value;
}

uint32_t Machine::cpsr() const {
  uint32_t value = 0;
  uc_reg_read(uc_, UC_ARM_REG_CPSR, &value);
  return value;
}

uint8_t* Machine::plain_memory(uint32_t address, std::size_t size) {
  return const_cast<uint8_t*>(static_cast<const Machine*>(this)->plain_memory(address, size));
}

const uint8_t* Machine::plain_memory(uint32_t address, std::size_t size) const {
  const struct {
    uint32_t base;
    const std::vector<uint8_t>* mem;
  } regions[] = {{0, &firmware_},           {EWRAM_BASE, &ewram_}, {IWRAM_BASE, &iwram_}, {IWRAM_TOP_MIRROR, &iwram_},
                 {PALETTE_BASE, &palette_}, {VRAM_BASE, &vram_},   {OAM_BASE, &oam_}};
  for (const auto& r : regions) {
    if (address >= r.base && uint64_t{address} - r.base + size <= r.mem->size())
      return r.mem->data() + (address - r.base);
  }
  return nullptr;
}

bool Machine::peek(uint32_t address, void* out, std::size_t size) const {
  const uint8_t* p = plain_memory(address, size);
  if (!p) return false;
  std::memcpy(out, p, size);
  return true;
}

bool Machine::poke(uint32_t address, const void* data, std::size_t size) {
  uint8_t* p = plain_memory(address, size);
  if (!p) return false;
  std::memcpy(p, data, size);
  // Host writes bypass Unicorn's self-modifying-code detection.
  invalidate_code(address, static_cast<uint32_t>(address + size));
  if (address >= IWRAM_BASE && address < IWRAM_BASE + IWRAM_SIZE)
    invalidate_code(address - IWRAM_BASE + IWRAM_TOP_MIRROR,
                    static_cast<uint32_t>(address - IWRAM_BASE + IWRAM_TOP_MIRROR + size));
  return true;
}

uint32_t Machine::peek32(uint32_t address) const {
  uint32_t v = 0;
  peek(address, &v, 4);
  return v;
}

uint16_t Machine::peek16(uint32_t address) const {
  uint16_t v = 0;
  peek(address, &v, 2);
  return v;
}

bool Machine::screenshot(const std::string& path, std::string& error) {
  DisplayState d;
  d.dispcnt = io_[0];
  for (int n = 0; n < 4; ++n) {
    d.bgcnt[n] = io_[(0x08 + 2 * n) / 2];
    d.hofs[n] = io_[(0x10 + 4 * n) / 2];
    d.vofs[n] = io_[(0x12 + 4 * n) / 2];
  }
  d.palette = palette_.data();
  d.vram = vram_.data();
  std::vector<std::string> notes;
  auto pixels = render_screen(d, &notes);
  for (const auto& n : notes) log("screenshot: " + n);
  return write_png(path, pixels, SCREEN_WIDTH, SCREEN_HEIGHT, error);
}

}  // namespace tethrasim
