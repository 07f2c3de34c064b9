#include "rom_write_report.h"

#include <cstdint>

#include "cable_primitives.h"
#include "console.h"
#include "link_check.h"
#include "little_endian.h"
#include "monitor_exchange.h"
#include "run_end.h"
#include "tethra_protocol.h"

namespace slotio {

using namespace tethra;

namespace {

// Intel-style status bits.
constexpr std::uint32_t STATUS_ERASE_ERROR = 0x20;
constexpr std::uint32_t STATUS_PROGRAM_ERROR = 0x10;
constexpr std::uint32_t STATUS_VOLTAGE_LOW = 0x08;
constexpr std::uint32_t STATUS_LOCKED = 0x02;

struct RomWriteReport {
  std::uint32_t fault;
  std::uint32_t offset;
};

std::string reason(std::uint32_t fault) {
  switch (fault & ROM_FAULT_KIND_MASK) {
    case ROM_FAULT_STATUS: {
      const std::uint32_t status = fault & 0xFF;
      if (status & STATUS_LOCKED) return "the block is locked";
      if ((status & (STATUS_ERASE_ERROR | STATUS_PROGRAM_ERROR)) == (STATUS_ERASE_ERROR | STATUS_PROGRAM_ERROR))
        return "the chip refused the command sequence";
      if (status & STATUS_ERASE_ERROR) return "the chip reported an erase error";
      if (status & STATUS_PROGRAM_ERROR) return "the chip reported a program error";
      if (status & STATUS_VOLTAGE_LOW) return "the programming voltage is low";
      return format_text("the chip reported status 0x%X", status);
    }
    case ROM_FAULT_TIMED_OUT:
      return "the chip timed out";
    case ROM_FAULT_NEVER_READY:
      return "the chip never reported ready";
    case ROM_FAULT_VERIFY:
      return "the flash does not hold the data programmed there, though the chip reported it done";
    default:
      return format_text("fault 0x%X", fault);
  }
}

// Only these come from a monitor of this build; anything else is a word that
// does not belong to the report.
bool report_is_possible(const RomWriteReport& r, std::uint32_t rom_size) {
  if (r.fault == ROM_FAULT_NONE) return r.offset == 0;
  const std::uint32_t kind = r.fault & ROM_FAULT_KIND_MASK;
  const bool known = (r.fault & ~0xFFu) == ROM_FAULT_STATUS || r.fault == ROM_FAULT_TIMED_OUT ||
                     r.fault == ROM_FAULT_NEVER_READY || r.fault == ROM_FAULT_VERIFY;
  return known && kind != 0 && r.offset < rom_size;
}

[[noreturn]] void end_run_failed(const char* operation_name, const RomWriteReport& r, const std::string& cause) {
  // Progress characters have no line break: the error starts a line of its own.
  end_run(format_text("\nError: %s failed at ROM offset 0x%X: %s%s.\n", operation_name, r.offset,
                      reason(r.fault).c_str(), cause.c_str()));
}

RomWriteReport take_report(const std::uint8_t* words) { return {get_le32(words), get_le32(words + 4)}; }

}  // namespace

void refuse_without_flash(const RunContext& run, const char* operation_name) {
  if (run.block_size == 0)
    end_run(format_text("Error: %s needs a flash ROM; this cartridge has none.\n", operation_name));
}

void end_run_if_rom_write_failed(Transport& cable, RunContext& run, const char* operation_name) {
  std::uint8_t reply[8];
  cable_send_command(cable, CMD_ROM_WRITE_REPORT, 0, 0, 0, reply, 2);
  const RomWriteReport r = take_report(reply);
  if (!report_is_possible(r, run.rom_size)) end_run_out_of_step(operation_name, "the write report", r.fault);
  exchange_ends_in_step(run);
  if (r.fault != ROM_FAULT_NONE) end_run_failed(operation_name, r, "");
}

void end_run_if_rom_program_failed(Transport& cable, RunContext& run, const char* operation_name, std::uint32_t start,
                                   std::uint32_t data_crc) {
  // Both answers are in before either is judged: a word too many or too few
  // on the way shows in the report, which comes second.
  const std::uint32_t monitor_crc = monitor_transfer_crc(cable);
  std::uint8_t reply[8];
  cable_send_command(cable, CMD_ROM_WRITE_REPORT, 0, 0, 0, reply, 2);
  const RomWriteReport r = take_report(reply);
  // A word lost or added on the way shifts every reply after it: the report
  // then holds words that are not a report.
  if (!report_is_possible(r, run.rom_size)) end_run_out_of_step(operation_name, "the write report", r.fault);
  exchange_ends_in_step(run);
  if (monitor_crc != data_crc) end_run_damaged_write(operation_name);
  if (r.fault == ROM_FAULT_NONE) return;
  // The write's first block is erased only when the write starts on it: a
  // start inside a used block programs over its earlier data.
  const std::uint32_t first_block_end = run.block_size == 0 ? 0 : (start / run.block_size + 1) * run.block_size;
  const bool in_unerased_block =
      run.block_size != 0 && start % run.block_size != 0 && r.offset >= start && r.offset < first_block_end;
  const bool data_fault = r.fault == ROM_FAULT_VERIFY || r.fault == ROM_FAULT_TIMED_OUT;
  if (in_unerased_block && data_fault)
    end_run_failed(operation_name, r,
                   format_text("; the write starts at 0x%X, inside the block at 0x%X, which is not erased and keeps "
                               "its earlier data: start the write on a block start (a multiple of 0x%X)",
                               start, first_block_end - run.block_size, run.block_size));
  end_run_failed(operation_name, r, "");
}

}  // namespace slotio
