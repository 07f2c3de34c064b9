// The target machine: an ARMv4T CPU (Unicorn) with the target's memory map,
// I/O registers, serial port, DMA, display and firmware calls, on a cartridge bus.
//
// Firmware calls (firmware_calls.cpp). Interrupts, halts and the clock's
// events (interrupts.cpp): the display's scan (display_timing.h), the timers
// (timers.h), the keypad (keypad.h), the serial port's and the DMA channels'
// completion. The address space's mirrors, byte-store rules and open bus
// (memory_decoding.cpp).
//
// Not modelled: sound, the cartridge's interrupt, and the prefetch buffer.
// Other I/O registers are kept as storage and logged once. The clock charges
// every instruction its cycles on this machine (cycle_cost.h), besides the
// cartridge's wait states and serial transfers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "cart/cartridge.h"
#include "machine/cycle_cost.h"
#include "machine/display_timing.h"
#include "machine/dma.h"
#include "machine/firmware_maths.h"
#include "machine/keypad.h"
#include "machine/memory_instruction.h"
#include "machine/rom_mapping.h"
#include "machine/serial_port.h"
#include "machine/target_port.h"
#include "machine/timers.h"
#include "sim_base.h"

struct uc_struct;

namespace tethrasim {

inline constexpr uint32_t EWRAM_BASE = 0x02000000;
inline constexpr uint32_t EWRAM_SIZE = 0x40000;
inline constexpr uint32_t IWRAM_BASE = 0x03000000;
inline constexpr uint32_t IWRAM_SIZE = 0x8000;
inline constexpr uint32_t IWRAM_TOP_MIRROR = 0x03FF8000;
inline constexpr uint32_t IO_BASE = 0x04000000;
inline constexpr uint32_t IO_SIZE = 0x400;
inline constexpr uint32_t PALETTE_BASE = 0x05000000;
inline constexpr uint32_t PALETTE_SIZE = 0x400;
inline constexpr uint32_t VRAM_BASE = 0x06000000;
inline constexpr uint32_t VRAM_SIZE = 0x18000;
inline constexpr uint32_t OAM_BASE = 0x07000000;
inline constexpr uint32_t OAM_SIZE = 0x400;
inline constexpr uint32_t FIRMWARE_SIZE = 0x4000;
inline constexpr uint32_t IO_DISPSTAT = 0x004;
inline constexpr uint32_t IO_VCOUNT = 0x006;
inline constexpr uint32_t IO_IE = 0x200;
inline constexpr uint32_t IO_IF = 0x202;
inline constexpr uint32_t IO_IME = 0x208;

enum class RunResult {
  BUDGET_SPENT,       // ran the whole budget; call again
  WAITING_ON_SERIAL,  // polls a transfer nobody has clocked: run again once it is
  STOPPED,            // not running: waiting for boot, halted or faulted (see state())
};

struct RunOutcome {
  RunResult result;
  uint64_t executed;  // instructions, counted per translated block
};

enum class TargetState { BOOT_WAIT, RUNNING, HALTED, FAULTED };

class Machine : public TargetPort, private DmaBus, private FirmwareBus {
 public:
  explicit Machine(Cartridge& cart, LogSink log = {});
  ~Machine() override;
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Everything reset, as at switch-on: the firmware then waits for the cable to boot it.
  void power_on();
  // Switched on with nothing booting it through the cable: the firmware hands
  // over to the cartridge program at 0x08000000 in ARM state, with the
  // registers its soft restart leaves. Not modelled: what the firmware shows
  // and checks before it does.
  void power_on_into_cartridge();

  // While the CPU is halted, each cycle that passes counts as an instruction
  // of the budget (and of RunOutcome::executed).
  RunOutcome run(uint64_t instruction_budget);
  // Halted (or stopped) until an enabled interrupt is requested.
  bool halted() const { return halt_ != Halt::NONE; }
  // IRQs the CPU has taken since the machine was made.
  uint64_t interrupts_taken() const { return interrupts_taken_; }

  // The keys held from now on (KEYINPUT bits: bit set = held).
  void set_keys(uint16_t held);
  uint16_t keys_held() const { return keypad_.held(); }
  // Starts the CPU at `pc` (bit 0 set: in Thumb state) with the registers as
  // the firmware leaves them for a program, wherever the code is: how tests
  // run code from the 32 KB RAM or the cartridge without a loader.
  void start_at(uint32_t pc);
  TargetState state() const { return state_; }
  // Why the target is halted or faulted, with where; empty while it runs.
  const std::string& stop_reason() const { return stop_reason_; }

  // Strict alignment (alignment_check.cpp): a 2- or 4-byte access whose address
  // is not a multiple of its size stops the target at the next block boundary.
  // The real core rotates or aligns such an access without a fault, and
  // Unicorn does neither, so without this a misaligned pointer passes every
  // run here and corrupts data on the hardware. Off by default: the memory hook
  // takes every access off Unicorn's fast path (RAM loads about ten times
  // slower, bench/strict_alignment), so it is for tests. May be switched
  // between runs.
  void set_strict_alignment(bool on);
  bool strict_alignment() const { return alignment_hooks_[0] != 0; }
  // Misaligned accesses seen in strict mode since the machine was made.
  uint64_t misaligned_accesses() const { return misaligned_accesses_; }

  // TargetPort
  bool transfer_armed() const override { return state_ == TargetState::RUNNING && serial_.armed(); }
  uint32_t clock_transfer(uint32_t in) override { return serial_.clock_transfer(in); }
  void attach_clock(SerialClockSource* source) override { serial_.attach_clock(source); }
  void enter_boot_wait() override;
  bool waiting_for_boot() const override { return state_ == TargetState::BOOT_WAIT; }
  void boot(const uint8_t* image, std::size_t size) override;
  // A halt that an enabled interrupt can end is part of running: the target
  // stays RUNNING, and run() moves the clock on until the interrupt comes.
  bool alive() const override { return state_ == TargetState::RUNNING; }
  uint64_t start_count() const override { return start_count_; }

  // Plain guest memory (RAM, palette, video RAM, OAM, firmware area); false
  // where the range is not plain memory. poke drops translated code it covers.
  bool peek(uint32_t address, void* out, std::size_t size) const;
  bool poke(uint32_t address, const void* data, std::size_t size);
  uint32_t peek32(uint32_t address) const;
  bool is_plain_memory(uint32_t address, std::size_t size) const { return plain_memory(address, size) != nullptr; }
  uint16_t peek16(uint32_t address) const;
  // An I/O register's current value, as the CPU would read it, without side effects.
  uint16_t io_register(uint32_t io_offset) const;

  uint32_t reg(int n) const;  // r0..r15
  uint32_t pc() const { return reg(15); }
  uint32_t cpsr() const;

  bool screenshot(const std::string& path, std::string& error);

  Cartridge& cartridge() { return cart_; }
  // Which parts of the ROM space the CPU reads as memory, and how often that changed.
  const RomMapping& rom_mapping() const { return *rom_; }
  const SerialPort& serial() const { return serial_; }
  const Dma& dma() const { return dma_; }
  const std::vector<std::string>& log_lines() const { return log_lines_; }

 private:
  friend struct MachineHooks;
  friend struct AlignmentHooks;

  void map_memory();
  // The address space's decoding (memory_decoding.cpp)
  friend struct DecodingHooks;
  void map_decoded_regions();
  static bool decoded_region(uint32_t address);
  uint8_t* decoded_byte(uint32_t address);
  uint32_t video_read(uint32_t address, unsigned size);
  void video_write(uint32_t address, unsigned size, uint32_t value);
  uint32_t mirror_read(uint32_t address, unsigned size);
  void mirror_write(uint32_t address, unsigned size, uint32_t value);
  uint32_t open_bus_value() const;
  uint32_t open_bus_read(uint32_t address, unsigned size);
  void open_bus_write(uint32_t address, unsigned size);

  // The save window's lanes under misaligned accesses (save_window_lanes.cpp)
  struct LaneCandidate {
    uint32_t at;  // the instruction's address
    MemoryInstruction op;
  };
  const std::vector<LaneCandidate>& lane_candidates();
  bool misaligned_save_access(bool store, uint32_t piece, unsigned piece_size, uint32_t& address, unsigned& size);
  uint32_t save_window_read(uint32_t address, unsigned size);
  void save_window_write(uint32_t address, unsigned size, uint32_t value);
  void place_firmware_code();
  void reset_cpu_for_start(uint32_t pc);
  void stop_target(TargetState state, const std::string& reason);
  void request_stop() { stop_requested_ = true; }
  void invalidate_code(uint32_t begin, uint32_t end);
  void charge_io_access(uint32_t address);
  void set_reg(int n, uint32_t value);
  bool replay_rom_store();  // rom_store_replay.cpp
  void log(const std::string& message);
  uint8_t* plain_memory(uint32_t address, std::size_t size);
  const uint8_t* plain_memory(uint32_t address, std::size_t size) const;
  std::string describe_error(int uc_error) const;

  // I/O registers (machine_io.cpp)
  uint32_t io_read(uint32_t offset, unsigned size);
  void io_write(uint32_t offset, unsigned size, uint32_t value);
  uint16_t io_read16(uint32_t offset);
  void io_write16(uint32_t offset, uint16_t value);

  // Firmware calls (firmware_calls.cpp)
  void software_interrupt();
  void firmware_soft_restart();
  void firmware_register_ram_reset(uint32_t flags);

  // Interrupts, halts and the clock's events (interrupts.cpp)
  enum class Halt : uint8_t { NONE, HALT, STOP };
  void sync_events();
  void request_interrupt(uint16_t bits);
  void update_irq_line();
  bool cpu_takes_irq() const;
  void enter_exception(uint32_t mode, uint32_t return_address, uint32_t vector);
  void enter_irq();
  void enter_firmware_routine(uint32_t address);
  void begin_halt(bool stop, const char* what);
  bool halt_ends() const;
  bool wait_while_halted();

  void misaligned_access(bool write, uint32_t address, int size);

  // The bus as the CPU sees it, for accesses made on the program's behalf (cpu_bus.cpp)
  uint32_t bus_read(uint32_t address, unsigned size) override;
  void bus_write(uint32_t address, unsigned size, uint32_t value) override;
  void drop_stale_code();
  void firmware_maths_call(uint8_t function);

  // DmaBus
  bool dma_read(uint32_t address, unsigned size, uint32_t& value) override;
  bool dma_write(uint32_t address, unsigned size, uint32_t value) override;
  void dma_done() override;
  void dma_interrupt(int channel) override { request_interrupt(static_cast<uint16_t>(1u << (8 + channel))); }
  void dma_refused(const std::string& why) override;

  Cartridge& cart_;
  LogSink log_sink_;
  uc_struct* uc_ = nullptr;
  std::unique_ptr<RomMapping> rom_;
  std::unique_ptr<CycleCost> cycles_;
  std::vector<uint8_t> firmware_, ewram_, iwram_, palette_, vram_, oam_;
  uint16_t io_[IO_SIZE / 2] = {};
  std::set<uint32_t> logged_io_;
  std::set<uint32_t> logged_unmapped_;
  // The halfword and word accesses of each translated block, by its address and size.
  std::unordered_map<uint64_t, std::vector<LaneCandidate>> lane_candidates_;
  unsigned lane_pieces_left_ = 0;  // of the misaligned access under way
  uint32_t lane_next_piece_ = 0;
  bool lane_store_ = false;
  uint32_t lane_value_ = 0;    // a load's pieces
  uint32_t lane_address_ = 0;  // a store's byte
  int lane_take_ =
      -1;  // pieces until the one whose byte the chip takes  // 64 KB pages where an access met the open bus
  SerialPort serial_;
  Dma dma_;
  DisplayTiming display_;
  Timers timers_;
  Keypad keypad_;
  uint64_t next_event_ = UINT64_MAX;  // clock time of the next event that requests an interrupt
  bool irq_line_ = false;             // IME and an interrupt both enabled and requested
  Halt halt_ = Halt::NONE;
  uint64_t interrupts_taken_ = 0;

  TargetState state_ = TargetState::BOOT_WAIT;
  std::string stop_reason_;
  uint64_t start_count_ = 0;
  uint64_t budget_ = 0;
  uint64_t executed_ = 0;
  bool stop_requested_ = false;
  uint32_t last_block_ = 0;  // the block the CPU entered last, and its size in bytes
  uint32_t last_block_size_ = 0;
  uint32_t fault_address_ = 0;  // of the last failing access
  int fault_size_ = 0;
  uint32_t written_begin_ = UINT32_MAX, written_end_ = 0;  // memory written behind the CPU's back
  std::vector<std::string> log_lines_;

  std::size_t alignment_hooks_[2] = {};  // Unicorn's handles: memory and instruction hook
  uint32_t instruction_address_ = 0;     // of the instruction running, kept in strict mode only
  uint64_t misaligned_accesses_ = 0;
};

}  // namespace tethrasim
