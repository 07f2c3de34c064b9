#include "rom_write_report.h"

#include <cstdint>

#include "cable_primitives.h"
#include "console.h"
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
    default:
      return format_text("fault 0x%X", fault);
  }
}

}  // namespace

void end_run_if_rom_write_failed(Transport& cable, RunContext& run, const char* operation_name) {
  std::uint8_t reply[8];
  cable_send_command(cable, CMD_ROM_WRITE_REPORT, 0, 0, 0, reply, 2);
  exchange_ends_in_step(run);
  const std::uint32_t fault = get_le32(reply);
  if (fault == ROM_FAULT_NONE) return;
  // Progress characters have no line break: the error starts a line of its own.
  end_run(format_text("\nError: %s failed at ROM offset 0x%X: %s.\n", operation_name, get_le32(reply + 4),
                      reason(fault).c_str()));
}

}  // namespace slotio
