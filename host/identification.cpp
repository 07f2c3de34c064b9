#include "identification.h"

#include <cstring>
#include <vector>

#include "bring_up.h"
#include "cable_pipes.h"
#include "cable_primitives.h"
#include "console.h"
#include "identification_plausibility.h"
#include "image_upload.h"
#include "little_endian.h"
#include "monitor_exchange.h"
#include "monitor_image.h"
#include "run_end.h"
#include "save_type_table.h"
#include "tethra_protocol.h"
#include "transfer_buffer.h"

namespace slotio {

using namespace tethra;

namespace {

// A monitor left resident by another build of slotio, older or newer, need
// not know every command this one sends, and one it does not know gets no
// reply. Its code in the target's fast RAM must be the code this slotio
// carries. CMD_READ_MEM is a command that every build answers.
bool resident_monitor_is_this_build(Transport& cable) {
  const std::uint32_t words = word_count(static_cast<std::uint32_t>(monitor_code_size));
  std::vector<std::uint8_t> resident(std::size_t{words} * 4);
  cable_send_command(cable, CMD_READ_MEM, MONITOR_CODE_ADDRESS, static_cast<std::uint32_t>(monitor_code_size), 0,
                     nullptr, 0);
  cable_send_read_message(cable, words);
  if (!pipe_read_within(cable, resident.data(), resident.size(), RESIDENT_REPLY_MS)) return false;
  return std::memcmp(resident.data(), monitor_code, monitor_code_size) == 0;
}

void identify_cartridge(Transport& cable, RunContext& run) {
  std::uint8_t reply[4];
  cable_send_command(cable, CMD_DETECT_SAVE, 0, 0, 0, reply, 1);
  run.save_type = get_le32(reply);
  // The upload no longer needs the start of the transfer buffer.
  cable_send_command(cable, CMD_IDENTIFY, 0, 0, 0, transfer_buffer, 3);
  run.rom_kind = get_le32(transfer_buffer);
  run.rom_size = get_le32(transfer_buffer + 4);
  run.block_size = get_le32(transfer_buffer + 8);

  cable_write_reg(cable, REG_SAVE_TYPE, run.save_type);
  cable_write_reg(cable, REG_ROM_KIND, run.rom_kind);
  cable_write_reg(cable, REG_ROM_SIZE, run.rom_size);
  cable_write_reg(cable, REG_BLOCK_SIZE, run.block_size);
}

void print_cartridge_lines(const RunContext& run, const char* save_name, std::ostream& out) {
  if (run.rom_kind == ROM_MASK)
    print(out, "MASK ROM SIZE=0x%X\n", run.rom_size);
  else if (run.rom_kind != ROM_NONE)
    print(out, "FLASH ROM SIZE=0x%X\n", run.rom_size);

  if (save_name != nullptr) print(out, "%s", save_name);
  if (run.save_type != SAVE_NONE) print(out, " SIZE=0x%X\n", static_cast<unsigned>(run.save_size));
}

// The resident path: the cached identification and the cartridge flags. False
// when anything shows that the cable or the monitor is not in step.
bool take_resident_identification(Transport& cable, RunContext& run) {
  if (cable_read_reg(cable, REG_RESIDENT) != DONE_WORD) return false;
  // From here the monitor is talked to: a run that ends before the operation
  // is over must not leave the mark behind.
  cable_write_reg(cable, REG_RESIDENT, 0);
  run.save_type = cable_read_reg(cable, REG_SAVE_TYPE);
  run.rom_kind = cable_read_reg(cable, REG_ROM_KIND);
  run.rom_size = cable_read_reg(cable, REG_ROM_SIZE);
  run.block_size = cable_read_reg(cable, REG_BLOCK_SIZE);
  if (!identification_is_possible(run.save_type, run.rom_kind, run.rom_size, run.block_size)) return false;
  if (!resident_monitor_is_this_build(cable)) return false;
  std::uint8_t reply[4];
  cable_send_command(cable, CMD_CART_FLAGS, 0, 0, 0, nullptr, 0);
  cable_send_read_message(cable, 1);
  if (!pipe_read_within(cable, reply, sizeof reply, RESIDENT_REPLY_MS)) return false;
  run.cart_flags = get_le32(reply);
  return cart_flags_are_possible(run.cart_flags);
}

}  // namespace

void run_identification(Transport& cable, RunContext& run, std::ostream& out) {
  const bool program_load = run.operation == Operation::PROGRAM_LOAD;
  bool resident = false;
  if (run.found_resident) {
    resident = take_resident_identification(cable, run);
    if (!resident) {
      if (!cable.reopen()) end_run("Error can't found Tethra USB !!.\n");
      restart_target(cable, out);
    }
  }
  if (!resident) {
    // An operation reads the register as on every cold path; after the
    // restart no monitor runs, whatever it holds.
    if (!program_load) cable_read_reg(cable, REG_RESIDENT);
    upload_image(cable, transfer_buffer, static_cast<std::uint32_t>(run.image_size));
    // A program runs on its own from here: no command record, and the
    // monitor is not marked resident, so the next operation uploads it again.
    if (program_load) return;
    identify_cartridge(cable, run);
    std::uint8_t reply[4];
    cable_send_command(cable, CMD_CART_FLAGS, 0, 0, 0, reply, 1);
    run.cart_flags = get_le32(reply);
  }
  // The operation writes DONE_WORD back once it has ended in step.
  exchange_ends_in_step(run);

  const SaveTypeEntry entry = look_up_save_type(run.save_type, run.cart_flags);
  run.save_size = entry.save_size;
  run.save_chunk = entry.save_chunk;
  print_cartridge_lines(run, entry.name, out);
}

}  // namespace slotio
