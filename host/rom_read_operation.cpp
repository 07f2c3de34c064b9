// FR: the cartridge ROM into a file.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "cable_primitives.h"
#include "console.h"
#include "link_check.h"
#include "monitor_exchange.h"
#include "offset_range.h"
#include "rom_operations.h"
#include "run_end.h"
#include "tethra_protocol.h"
#include "transfer_buffer.h"

namespace slotio {

using namespace tethra;

namespace {

constexpr std::uint32_t ROM_ADDRESS = 0x08000000;  // ROM offset 0 in the target's address space
constexpr std::int32_t READ_CHUNK_BYTES = 4096;

}  // namespace

// The data goes to a temporary file beside the named one (RunContext::output),
// which replaces it only once the last chunk is in: a read that fails halfway
// leaves the user's earlier file as it was.
void run_flash_read(Transport& cable, RunContext& run, std::ostream& out) {
  refuse_offsets_out_of_range(run);
  std::int32_t length = run.length < 0 ? static_cast<std::int32_t>(run.rom_size) : run.length;
  const std::int32_t start = run.start < 0 ? 0 : run.start;
  // Read all the same: a mask ROM may be larger than the size it was found
  // to have, and past the chips the open bus is read as it answers.
  if (static_cast<std::int64_t>(start) + length > static_cast<std::int64_t>(run.rom_size))
    print(out, "Write size(0x%X) is too big.\n", static_cast<unsigned>(length));
  print(out, "0x%X bytes reading.\n", static_cast<unsigned>(length));
  exchange_begins(run);
  cable_send_command(cable, CMD_READ_ROM, ROM_ADDRESS + static_cast<std::uint32_t>(start),
                     static_cast<std::uint32_t>(length), 0, nullptr, 0);
  std::uint32_t crc = 0;
  do {
    const std::int32_t chunk = std::min(length, READ_CHUNK_BYTES);
    const std::uint32_t words = word_count(static_cast<std::uint32_t>(chunk));
    cable_read_words_long(cable, transfer_buffer, words);
    crc = link_crc(transfer_buffer, std::size_t{words} * 4, crc);
    std::fwrite(transfer_buffer, 1, static_cast<std::size_t>(chunk), run.output.stream());
    print(out, "R");
    length -= chunk;
  } while (length > 0);
  const std::uint32_t monitor_crc = monitor_transfer_crc(cable);
  exchange_ends_in_step(run);
  if (monitor_crc != crc) end_run_damaged_read("FLASH READ", run.file_name.c_str());
  if (!run.output.commit()) end_run(format_text("\nError: %s could not be written.\n", run.file_name.c_str()));
}

}  // namespace slotio
