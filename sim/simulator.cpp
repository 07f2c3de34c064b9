#include "simulator.h"

#include <algorithm>

#include "cart/cart_factory.h"
#include "cart/chips/flash_rom_device.h"
#include "cart/chips/flash_save_device.h"
#include "cart/contents_file.h"
#include "tethra_protocol.h"

namespace tethrasim {

std::unique_ptr<Simulator> Simulator::create(const SimulatorConfig& config, std::string& error) {
  std::unique_ptr<Cartridge> cart = build_cartridge(config.cart, error, config.log);
  if (!cart) return nullptr;
  cart->clock().set_time_scale(config.time_scale);
  if (!config.trace_file.empty() && !cart->trace().open_file(config.trace_file, error)) return nullptr;
  auto sim = std::make_unique<Simulator>(std::move(cart), config.log);
  sim->machine().set_strict_alignment(config.strict_alignment);
  return sim;
}

Simulator::Simulator(std::unique_ptr<Cartridge> cartridge, LogSink log)
    : log_(std::move(log)), cartridge_(std::move(cartridge)) {
  cartridge_->clock().set_skips_busy_waits(true);
  machine_ = std::make_unique<Machine>(*cartridge_, log_);
  cable_ = std::make_unique<Cable>(*machine_, log_);
}

Simulator::~Simulator() {
  cable_.reset();  // detaches itself from the machine's serial port
  machine_.reset();
}

void Simulator::log(const std::string& line) const {
  if (log_) log_(line);
}

bool Simulator::write_message(const void* bytes, std::size_t n) {
  const auto* message = static_cast<const uint8_t*>(bytes);
  if (n == tethra::MSG_REGISTER_READ_SIZE && message[0] == tethra::MSG_REGISTER && message[1] == tethra::REG_STATUS)
    run_up_to_status_read();
  return cable_->write_message(message, n);
}

bool Simulator::write_data(const void* bytes, std::size_t n, uint64_t instruction_budget) {
  const auto* at = static_cast<const uint8_t*>(bytes);
  uint64_t spent = 0;
  for (;;) {
    const std::size_t taken = cable_->write_data(at, n);
    at += taken;
    n -= taken;
    if (n == 0) return true;
    // The cable's buffer is full: the target has to take words first.
    if (spent >= instruction_budget || !target_can_run()) return false;
    spent += std::max<uint64_t>(run(std::min<uint64_t>(instruction_budget - spent, SLICE_INSTRUCTIONS)), 1);
  }
}

void Simulator::run_up_to_status_read() {
  // In small slices, so that the target does not run far past the words.
  constexpr uint64_t DELIVERY_SLICE = 4096;
  uint64_t spent = 0;
  // Only the host's pipe-2 words: a write to pipe 2 returns once the target
  // has taken them. Command records and reads wait in the cable, which
  // answers the status read without them.
  while (cable_->holds_host_data() && target_can_run() && spent < DEFAULT_READ_BUDGET) {
    const uint64_t ran = run(DELIVERY_SLICE);
    if (ran == 0) break;
    spent += ran;
  }
  run(STATUS_READ_INSTRUCTIONS);
}

bool Simulator::target_can_run() const {
  if (machine_->state() != TargetState::RUNNING) return false;
  // A transfer the CPU polls runs on only once the cable clocks it, and the
  // cable clocks only a transfer armed for it (32-bit, external clock) when it
  // has work: a transfer in another mode waits for ever, work or not.
  if (!machine_->serial().waiting()) return true;
  return machine_->transfer_armed() && cable_->has_target_work();
}

uint64_t Simulator::run(uint64_t instructions) {
  uint64_t ran = 0;
  cable_->service();
  while (ran < instructions && target_can_run()) {
    const RunOutcome outcome = machine_->run(std::min<uint64_t>(instructions - ran, SLICE_INSTRUCTIONS));
    ran += outcome.executed;
    cable_->service();
    if (outcome.result == RunResult::BUDGET_SPENT && outcome.executed == 0) break;
  }
  return ran;
}

bool Simulator::read(void* out, std::size_t n, uint64_t instruction_budget) {
  uint64_t spent = 0;
  for (;;) {
    if (cable_->pipe1_size() >= n) {
      cable_->read_pipe1(static_cast<uint8_t*>(out), n);
      return true;
    }
    if (spent >= instruction_budget || !target_can_run()) return false;
    const uint64_t ran = run(std::min<uint64_t>(instruction_budget - spent, SLICE_INSTRUCTIONS));
    if (ran == 0 && !target_can_run()) continue;  // one last look at pipe 1
    spent += std::max<uint64_t>(ran, 1);
  }
}

void Simulator::power_cycle() {
  log("power cycle");
  machine_->power_on();
  cable_->service();
}

void Simulator::boot_cartridge() {
  log("power cycle into the cartridge");
  machine_->power_on_into_cartridge();
  cable_->service();
}

bool Simulator::inject_stray_bytes(std::size_t n, uint8_t value) {
  if (n % 4 != 0 || n > Cable::PIPE1_LIMIT - std::min(Cable::PIPE1_LIMIT, cable_->pipe1_size())) return false;
  const std::vector<uint8_t> bytes(n, value);
  cable_->inject_pipe1(bytes.data(), bytes.size());
  return true;
}

void Simulator::set_chips_never_ready(bool never) { cartridge_->clock().set_chips_never_ready(never); }

bool Simulator::lock_rom_block(uint32_t offset, std::string& error) {
  auto* flash = dynamic_cast<FlashRomDevice*>(cartridge_->rom_device_at(offset & ~1u));
  if (flash == nullptr) {
    error = "no flash ROM at cartridge offset 0x" + hex32(offset);
    return false;
  }
  // A pair's block is a block of each chip.
  bool locked = true;
  for (uint32_t side = 0; side < (flash->pair() ? 4u : 2u); side += 2) {
    uint32_t word;
    FlashChip& chip = flash->chip_at((offset & ~3u) + side, word);
    locked = chip.lock_block(word) && locked;
  }
  if (!locked) error = "the flash at cartridge offset 0x" + hex32(offset) + " has no lock bits";
  return locked;
}

bool Simulator::wear_rom_cell(uint32_t offset, std::string& error) {
  auto* flash = dynamic_cast<FlashRomDevice*>(cartridge_->rom_device_at(offset & ~1u));
  if (flash == nullptr) {
    error = "no flash ROM at cartridge offset 0x" + hex32(offset);
    return false;
  }
  uint32_t word;
  flash->chip_at(offset & ~1u, word).wear_cell(word);
  return true;
}

bool Simulator::wear_save_cell(uint32_t offset, std::string& error) {
  auto* flash = dynamic_cast<FlashSaveDevice*>(cartridge_->save());
  if (flash == nullptr || offset >= flash->size()) {
    error = "no flash save memory at save offset 0x" + hex32(offset);
    return false;
  }
  flash->chip().wear_cell(offset);  // the chip's array is the whole save, a byte a unit
  return true;
}

bool Simulator::screenshot(const std::string& png_path, std::string& error) {
  return machine_->screenshot(png_path, error);
}

std::string Simulator::target_state() const {
  switch (machine_->state()) {
    case TargetState::BOOT_WAIT:
      return cable_->boot_pending() ? "waiting for boot (after a resynchronisation)" : "waiting for boot";
    case TargetState::RUNNING:
      if (machine_->halted()) return "running, halted until an interrupt";
      return machine_->serial().waiting() ? "running, waiting for a transfer" : "running";
    case TargetState::HALTED:
      return "halted: " + machine_->stop_reason();
    case TargetState::FAULTED:
      return "stopped: " + machine_->stop_reason();
  }
  return "unknown";
}

}  // namespace tethrasim
