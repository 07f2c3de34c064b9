// How the monitor drives each kind of cartridge ROM that the detection tells
// apart (a tethra::RomKind): one record of what differs between the kinds,
// one row per kind in rom_kinds.cpp. The behaviours the rows are made of are
// in block_erase.cpp and rom_programming.cpp (declared in rom_kind_behaviours.h);
// the rows of the kinds without flash (none, mask ROM) do nothing. A new kind
// is its detection (rom_detection.cpp) and its row.
#pragma once

#include <stdint.h>

#include "rom/rom_piece.h"

namespace target {

struct RomKind {
  uint32_t kind;  // the tethra::RomKind of the row, its index in the table
  // Returns the chips at bus address `a` (the lower halfword of a pair's word)
  // to reading their array.
  void (*read_mode)(uintptr_t a);
  // Clears the error bits that an operation before this command left in the
  // status of the chips at window index `w`, which would fail its first poll.
  void (*clear_status)(uint32_t w);
  // Erases the erase unit at window index `w` of the selected bank; a
  // parameter area block by block. A failure is noted (rom_fault.h).
  void (*erase)(uint32_t w);
  // Programs the piece in the selected bank, receiving the data still owed
  // while the chips work; programs nothing more once a failure is noted.
  void (*program_piece)(const Piece& piece);
  // Checks the programmed piece, its chips reading their array again, against
  // its data; notes the first halfword that differs (ROM_FAULT_VERIFY). Chips
  // that report an operation done have not always done it.
  void (*verify_piece)(const Piece& piece);
};

// The row of rom_kind; the none row for a code no row has.
const RomKind& current_rom_kind();

}  // namespace target
