// FE: the whole flash ROM erased, block by block.
#include <cstdint>

#include "cable_primitives.h"
#include "console.h"
#include "monitor_exchange.h"
#include "rom_operations.h"
#include "rom_write_report.h"
#include "run_end.h"
#include "tethra_protocol.h"
#include "transfer_buffer.h"

namespace slotio {

using namespace tethra;

void run_flash_erase(Transport& cable, RunContext& run, std::ostream& out) {
  refuse_without_flash(run, "FLASH ALL ERASE");
  print(out, "Erase START.\n");
  for (std::uint32_t offset = 0; offset < run.rom_size; offset += run.block_size) {
    // The reply only says the erase is over; the report says how it went.
    exchange_begins(run);
    cable_send_command(cable, CMD_ERASE_BLOCK, offset, 0, 0, transfer_buffer, 1);
    end_run_if_rom_write_failed(cable, run, "FLASH ALL ERASE");
    print(out, "E");
  }
  print(out, "\nErase END.\n");
}

}  // namespace slotio
