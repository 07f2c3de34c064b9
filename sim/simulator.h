// The virtual hardware in one object: a cartridge, the target machine it is
// plugged into, and the cable to the host. Tests drive it in-process as the
// host would (messages to pipe 0, data to pipe 2, exact reads from pipe 1);
// the tethra-sim daemon is a thin socket shell around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "cable.h"
#include "cart/cart_config.h"
#include "cart/cartridge.h"
#include "machine/machine.h"
#include "sim_base.h"

namespace tethrasim {

struct SimulatorConfig {
  CartConfig cart;
  double time_scale = 1.0;  // chip busy periods are multiplied by this
  std::string trace_file;   // empty: no bus trace file
  // Misaligned halfword and word accesses stop the target (Machine::set_strict_alignment).
  bool strict_alignment = false;
  LogSink log;
};

class Simulator {
 public:
  // Instructions a read may run the target for before it gives up: far more
  // than any command needs between two words, so only a hang exhausts it.
  static constexpr uint64_t DEFAULT_READ_BUDGET = 2'000'000'000;
  // Instructions the target runs between two looks at the host side.
  static constexpr uint64_t SLICE_INSTRUCTIONS = 1u << 20;
  // A status read shows what the target has come to by the time the cable
  // answers. The host's writes to pipe 2 return only once the target has taken
  // the words, so those are in before the read can come; and the read itself
  // takes at least one 1 ms frame of the cable's USB link, while the target
  // runs on: 1 ms of its 16.78 MHz.
  static constexpr uint64_t STATUS_READ_INSTRUCTIONS = 16'780;

  // nullptr and a one-line `error` when the cartridge cannot be built.
  static std::unique_ptr<Simulator> create(const SimulatorConfig& config, std::string& error);
  // Around a cartridge built elsewhere (tests that assemble their own).
  explicit Simulator(std::unique_ptr<Cartridge> cartridge, LogSink log = {});
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  Cable& cable() { return *cable_; }
  Machine& machine() { return *machine_; }
  Cartridge& cartridge() { return *cartridge_; }

  // The host's side of the cable. write_message: one whole message (false
  // when the cable refuses it as malformed).
  bool write_message(const void* bytes, std::size_t n);
  // All n bytes, running the target while the cable's buffer is full. False
  // when the target stops taking words before they are all in.
  bool write_data(const void* bytes, std::size_t n, uint64_t instruction_budget = DEFAULT_READ_BUDGET);
  // Exactly n bytes from pipe 1, running the target as long as they have not
  // all come and the target can make progress. False (nothing taken) when
  // they never come: the target waits, stopped, or used up the budget.
  bool read(void* out, std::size_t n, uint64_t instruction_budget = DEFAULT_READ_BUDGET);
  // Register access without pipe 1, for tests and the daemon's status.
  uint32_t read_register(uint8_t index) { return cable_->read_register(index); }
  void write_register(uint8_t index, uint32_t value) { cable_->write_register(index, value); }

  // True while running the CPU can change anything: the target is alive and
  // not waiting on a transfer that nobody clocks.
  bool target_can_run() const;
  // Runs the target for up to `instructions` (in slices); returns how many ran.
  uint64_t run(uint64_t instructions);

  // The target loses power and comes back waiting for a boot. The cable keeps
  // its registers and pipe 1 (it has its own power), but REG_RESIDENT clears.
  void power_cycle();
  // As power_cycle, but nothing boots the target through the cable: the
  // firmware starts the cartridge's program, as it does on a machine switched
  // on without the cable's boot.
  void boot_cartridge();

  // Faults for tests. Pipe 1 holds whole words: false (nothing injected)
  // when n is no multiple of 4 or would take pipe 1 past its bound.
  bool inject_stray_bytes(std::size_t n, uint8_t value = 0xEE);
  void set_chips_never_ready(bool never);
  // Sets the lock bit of the flash block at cartridge offset `offset` (both
  // chips' blocks for a pair). False and `error` where no chip with lock bits is.
  bool lock_rom_block(uint32_t offset, std::string& error);
  // Makes the flash cell at cartridge ROM offset `offset` (its halfword), or
  // at save offset `offset` of a flash save chip, a worn one that does not
  // program (FlashChip::wear_cell). False and `error` where no flash is.
  bool wear_rom_cell(uint32_t offset, std::string& error);
  bool wear_save_cell(uint32_t offset, std::string& error);
  // Damage to the words crossing the serial link (LinkNoise).
  LinkNoise& link_noise() { return cable_->link_noise(); }

  bool screenshot(const std::string& png_path, std::string& error);
  // The keys held from now on, as KEYINPUT bits (bit set: held; parse_key_names
  // makes them from names); 0 releases all. The key interrupt follows them.
  void set_keys(uint16_t held) { machine_->set_keys(held); }
  // "running", "waiting for boot", "waiting for a transfer", or why it stopped.
  std::string target_state() const;

 private:
  void log(const std::string& line) const;
  void run_up_to_status_read();

  LogSink log_;
  std::unique_ptr<Cartridge> cartridge_;
  std::unique_ptr<Machine> machine_;
  std::unique_ptr<Cable> cable_;
};

}  // namespace tethrasim
