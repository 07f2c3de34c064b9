// FW and FA: a file into the flash ROM, at an offset or behind the used data.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cable_primitives.h"
#include "console.h"
#include "file_shortfall.h"
#include "link_check.h"
#include "little_endian.h"
#include "monitor_exchange.h"
#include "offset_range.h"
#include "rom_operations.h"
#include "rom_write_report.h"
#include "run_end.h"
#include "tethra_protocol.h"
#include "transfer_buffer.h"

namespace slotio {

using namespace tethra;

namespace {

// The monitor erases and programs the data piece by piece, in pieces of this size.
constexpr std::int32_t WRITE_CHUNK_BYTES = 0x4000;
constexpr std::uint8_t ERASED_BYTE = 0xFF;  // programs nothing

// FA starts on a 32 KB boundary; on a plain cartridge (cart_flags 0) 32 KB
// past a 4 MB boundary.
constexpr std::uint32_t APPEND_STEP_MASK = 0xFFFF8000;
constexpr std::uint32_t LAYOUT_MASK = 0xFFC08000;
constexpr std::uint32_t LAYOUT_UNIT = 0x400000;
constexpr std::uint32_t LAYOUT_OFFSET = 0x8000;

struct SentData {
  std::int32_t from_file = 0;  // bytes the file held of them
  std::uint32_t crc = 0;       // of every byte sent, the last word's padding included
};

// Sends `length` bytes of the file as the data of the CMD_PROGRAM_ROM just
// sent, one chunk at a time (the first pass always runs, so 0 bytes send one
// empty chunk). What the file does not hold, and the bytes that complete a
// last word, go as 0xFF.
SentData send_file_data(Transport& cable, std::FILE* file, std::int32_t length, std::ostream& out) {
  SentData sent;
  do {
    const std::int32_t chunk = std::min(length, WRITE_CHUNK_BYTES);
    const std::size_t got = std::fread(transfer_buffer, 1, static_cast<std::size_t>(chunk), file);
    std::memset(transfer_buffer + got, ERASED_BYTE, static_cast<std::size_t>(chunk) - got + 3);
    const std::uint32_t words = word_count(static_cast<std::uint32_t>(chunk));
    cable_write_words(cable, transfer_buffer, words);
    sent.crc = link_crc(transfer_buffer, std::size_t{words} * 4, sent.crc);
    print(out, "W");
    sent.from_file += static_cast<std::int32_t>(got);
    length -= chunk;
  } while (length > 0);
  return sent;
}

const char* const FLASH_WRITE = "FLASH WRITE";
const char* const FLASH_APEND = "FLASH APEND";

}  // namespace

void run_flash_write(Transport& cable, RunContext& run, std::ostream& out) {
  refuse_offsets_out_of_range(run);
  refuse_without_flash(run, FLASH_WRITE);
  std::int32_t length = run.length < 0 ? run.file_size : run.length;
  const std::int32_t start = run.start < 0 ? 0 : run.start;
  if (static_cast<std::int64_t>(run.rom_size) < length) {
    print(out, "Write size(0x%X) is too big.\n", static_cast<unsigned>(length));
    length = static_cast<std::int32_t>(run.rom_size);
  }
  if (length > run.file_size) {
    print(out, "Write size is larger than file size.\n");
    length = run.file_size;
  }
  // The size test above leaves the start out, so a write can still run past the
  // ROM's end. What lies there answers no chip's status, and the write would be
  // reported done with its tail nowhere: refuse it before anything is sent.
  if (static_cast<std::int64_t>(start) + length > static_cast<std::int64_t>(run.rom_size))
    end_run(
        format_text("Error: %s of 0x%X bytes at 0x%X runs past the end of the ROM (0x%X bytes); nothing was written.\n",
                    FLASH_WRITE, static_cast<unsigned>(length), static_cast<unsigned>(start), run.rom_size));
  print(out, "0x%X bytes writeing.\n", static_cast<unsigned>(length));
  exchange_begins(run);
  cable_send_command(cable, CMD_PROGRAM_ROM, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(length), 0,
                     nullptr, 0);
  const SentData sent = send_file_data(cable, run.file, length, out);
  end_run_if_rom_program_failed(cable, run, FLASH_WRITE, static_cast<std::uint32_t>(start), sent.crc);
  end_run_if_file_shrank(run.file_name, sent.from_file, length);
}

void run_flash_append(Transport& cable, RunContext& run, std::ostream& out) {
  refuse_offsets_out_of_range(run);
  refuse_without_flash(run, FLASH_APEND);
  std::uint8_t reply[4];
  exchange_begins(run);
  cable_send_command(cable, CMD_ROM_USED_SIZE, 0, 0, 0, reply, 1);
  exchange_ends_in_step(run);
  const std::uint32_t free = get_le32(reply);
  std::int32_t length = run.length < 0 ? run.file_size : run.length;
  std::uint32_t start = run.rom_size - (free & APPEND_STEP_MASK);
  if (start != 0 && run.cart_flags == 0) {
    if ((start & LAYOUT_MASK) != start) start = (start + LAYOUT_UNIT - 1) & ~(LAYOUT_UNIT - 1);
    start |= LAYOUT_OFFSET;
  }
  const std::int64_t room = static_cast<std::int64_t>(run.rom_size) - start;
  if (room < length) {
    print(out, "Write size(0x%X) is too big.\n", static_cast<unsigned>(length));
    length = static_cast<std::int32_t>(std::max<std::int64_t>(room, 0));
  }
  print(out, "Start=0x%X  0x%X bytes writeing.\n", start, static_cast<unsigned>(length));
  if (length <= 0) return;
  exchange_begins(run);
  cable_send_command(cable, CMD_PROGRAM_ROM, start, static_cast<std::uint32_t>(length), 0, nullptr, 0);
  // An explicit length beyond the file is written as 0xFF past its end.
  const SentData sent = send_file_data(cable, run.file, length, out);
  end_run_if_rom_program_failed(cable, run, FLASH_APEND, start, sent.crc);
}

}  // namespace slotio
