// What one run carries from the command line and the identification into the
// operation.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "output_file.h"

namespace slotio {

// In the order of the rows of the operation table (operation_table.cpp);
// PROGRAM_LOAD stays the last.
enum class Operation { FR, FW, FA, FE, SR, SW, PROGRAM_LOAD };

struct RunContext {
  Operation operation = Operation::PROGRAM_LOAD;
  // The operation's file, opened as its row in the operation table says
  // (FileOpening); none for FE, and for program load it is read whole and
  // closed before the cable is touched. The driver closes it at the end.
  std::FILE* file = nullptr;
  // For FileOpening::REPLACE_ON_COMMIT, in place of `file`. The driver
  // abandons it at the end unless the operation committed it.
  OutputFile output;
  std::string file_name;
  std::int32_t file_size = 0;   // FW, FA, SW: measured right after opening
  std::int32_t start = -1;      // -1: not given
  std::int32_t length = -1;     // -1: not given
  std::int32_t image_size = 0;  // bytes of the upload image in the transfer buffer
  bool stay = false;            // program load: the d option

  // The identification.
  std::uint32_t save_type = 0;
  std::uint32_t rom_kind = 0;
  std::uint32_t rom_size = 0;
  std::uint32_t block_size = 0;
  std::uint32_t cart_flags = 0;
  std::int32_t save_size = 0;
  std::int32_t save_chunk = 4096;

  // The cable is opened once per process.
  bool cable_is_open = false;
  // The bring-up found REG_RESIDENT holding DONE_WORD and restarted nothing.
  bool found_resident = false;
  // The monitor waits for a command record and pipe 1 holds nothing unread
  // (monitor_exchange.h): the run may mark it resident when it ends.
  bool monitor_in_step = false;
};

}  // namespace slotio
