#include "save_operations.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "cable_primitives.h"
#include "console.h"
#include "file_shortfall.h"
#include "link_check.h"
#include "monitor_exchange.h"
#include "offset_range.h"
#include "run_end.h"
#include "save_type_table.h"
#include "tethra_protocol.h"
#include "transfer_buffer.h"

namespace slotio {

namespace {

using namespace tethra;

// The large flash save erases 64 KB blocks: a write sent to it goes as one
// record per erase block, so that the monitor has all of a block's new data
// before it erases the block, and keeps the block's other sectors itself
// (within that one command) when the write does not cover the whole block.
constexpr std::uint32_t LARGE_FLASH_BLOCK = 0x10000;

// The bytes of the next record at `offset`, of the `left` still to write.
std::uint32_t record_bytes(std::uint32_t save_type, std::uint32_t chunk, std::uint32_t offset, std::uint32_t left) {
  if (save_type != SAVE_FLASH8M) return chunk;
  const std::uint32_t to_block_end = LARGE_FLASH_BLOCK - offset % LARGE_FLASH_BLOCK;
  return left < to_block_end ? left : to_block_end;
}

const char* const SAVE_READ = "SAVE READ";
const char* const SAVE_WRITE = "SAVE WRITE";

// One record from the start of the transfer buffer, its acknowledgement, and
// the link check of its words.
void write_record(Transport& cable, RunContext& run, std::uint32_t code, std::uint32_t offset, std::uint32_t bytes) {
  exchange_begins(run);
  cable_send_command(cable, code, offset, bytes, 0, nullptr, 0);
  cable_write_words(cable, transfer_buffer, bytes / 4);
  const std::uint32_t acknowledgement = cable_read_word(cable);
  if (acknowledgement != DONE_WORD && acknowledgement != WRITE_FAILED_WORD)
    end_run_out_of_step(SAVE_WRITE, "the chunk's acknowledgement", acknowledgement);
  const std::uint32_t monitor_crc = monitor_transfer_crc(cable);
  exchange_ends_in_step(run);
  if (monitor_crc != link_crc(transfer_buffer, bytes)) end_run_damaged_write(SAVE_WRITE);
  if (acknowledgement != DONE_WORD)
    end_run(format_text("\nError: the save memory did not take the data at offset 0x%X.\n", offset));
}

// Every start from the save's end on addresses nothing of it. An absent start
// is 0, which on a cartridge without save memory reads and writes nothing.
void refuse_start_past_save(const RunContext& run) {
  if (run.start != -1 && run.start >= run.save_size)
    end_run(format_text("Error: start offset 0x%X is at or past the end of the save memory (0x%X bytes).\n",
                        static_cast<unsigned>(run.start), static_cast<unsigned>(run.save_size)));
}

}  // namespace

void save_read(Transport& cable, RunContext& run, std::ostream& out) {
  refuse_offsets_out_of_range(run);
  refuse_start_past_save(run);
  std::int32_t length = run.length == -1 ? run.save_size : run.length;
  const std::int32_t start = run.start == -1 ? 0 : run.start;
  // Past the end the monitor would read mirrors or filler, and a length of
  // gigabytes would read for ever.
  if (length > run.save_size - start) {
    print(out, "Write size is longer than device.\n");
    length = run.save_size - start;
  }
  const std::uint32_t chunk = static_cast<std::uint32_t>(run.save_chunk);
  const SaveTypeEntry save = look_up_save_type(run.save_type, run.cart_flags);

  print(out, "0x%X bytes reading.\n", static_cast<unsigned>(length));
  // Whole chunks only: a length off a chunk boundary is read to its chunk's end.
  for (std::int64_t done = 0; done < length; done += chunk) {
    exchange_begins(run);
    cable_send_command(cable, save.read_command, save.read_base + static_cast<std::uint32_t>(start + done), chunk, 0,
                       nullptr, 0);
    print(out, "R");
    cable_read_words(cable, transfer_buffer, chunk / 4);
    // The link check of the chunk's words: a damaged one leaves the earlier file.
    const std::uint32_t monitor_crc = monitor_transfer_crc(cable);
    exchange_ends_in_step(run);
    if (monitor_crc != link_crc(transfer_buffer, chunk)) end_run_damaged_read(SAVE_READ, run.file_name.c_str());
    if (std::fwrite(transfer_buffer, 1, chunk, run.output.stream()) != chunk) break;  // commit reports it
  }
  if (!run.output.commit()) end_run(format_text("Can't write %s file.\n", run.file_name.c_str()));
}

void save_write(Transport& cable, RunContext& run, std::ostream& out) {
  refuse_offsets_out_of_range(run);
  refuse_start_past_save(run);
  const std::int32_t start = run.start == -1 ? 0 : run.start;
  std::int32_t length = run.length == -1 ? run.file_size : run.length;
  const std::int32_t chunk = run.save_chunk;

  if (length > run.save_size - start) {
    print(out, "Write size is longer than device.\n");
    length = run.save_size - start;
  }
  if ((length & (chunk - 1)) != 0 || (start & (chunk - 1)) != 0)
    end_run(format_text("SAVE read size and offset must be 0x%X boundary.\n", static_cast<unsigned>(chunk)));
  print(out, "0x%X bytes writeing.\n", static_cast<unsigned>(length));
  const std::uint32_t code = look_up_save_type(run.save_type, run.cart_flags).write_command;
  if (length <= 0 || code == 0) return;

  std::int32_t from_file = 0;
  for (std::uint32_t done = 0; done < static_cast<std::uint32_t>(length);) {
    const std::uint32_t offset = static_cast<std::uint32_t>(start) + done;
    const std::uint32_t bytes = record_bytes(run.save_type, static_cast<std::uint32_t>(chunk), offset,
                                             static_cast<std::uint32_t>(length) - done);
    // Past the end of the file the record is erased-flash bytes, not what the
    // buffer held from the record before.
    std::memset(transfer_buffer, 0xFF, bytes);
    from_file += static_cast<std::int32_t>(std::fread(transfer_buffer, 1, bytes, run.file));
    if (std::ferror(run.file)) end_run(format_text("\nCan't read %s file.\n", run.file_name.c_str()));
    for (std::uint32_t c = 0; c < bytes; c += static_cast<std::uint32_t>(chunk)) print(out, "W");
    write_record(cable, run, code, offset, bytes);
    done += bytes;
  }
  // An explicit length past the file's end is padded on purpose; a file that
  // held less than it measured has shrunk while it was read.
  end_run_if_file_shrank(run.file_name, from_file, std::min(length, run.file_size));
}

}  // namespace slotio
