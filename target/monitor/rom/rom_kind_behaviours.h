// The behaviours that the rows of rom_kinds.cpp are made of, each once for
// every kind that shares it (see rom_kind.h for what each entry does).
#pragma once

#include <stdint.h>

#include "rom/rom_piece.h"

namespace target {

// Erases, in block_erase.cpp. Each takes a window index of the selected bank.
void erase_single_block(uint32_t w);      // one Intel-style chip, uniform blocks
void erase_pair_block(uint32_t w);        // a pair of them, side by side
void erase_top_boot_unit(uint32_t w);     // 64 KB units, 8 KB parameter blocks at the top of each 4 MB
void erase_bottom_boot_unit(uint32_t w);  // the same at the bottom
void erase_jedec_1m_unit(uint32_t w);     // JEDEC-style, parameter sectors at the top of 1 MB
void erase_jedec_2m_unit(uint32_t w);     // the same at the top of 2 MB
void erase_boot_pair_unit(uint32_t w);    // 128 KB pair units, parameter areas at top or bottom (top_boot)
// The same units for the page-program pair, whose status is cleared only when
// it shows an error: little of its command set is known beyond what is used.
void erase_page_pair_unit(uint32_t w);

// Programming, in rom_programming.cpp.
void program_buffered_piece(const Piece& piece);       // 16-halfword buffers where aligned, words elsewhere
void program_word_piece(const Piece& piece);           // one word program per halfword
void program_jedec_piece(const Piece& piece);          // unlocked program per halfword, data polling
// 32-halfword units of a pair's two buffers, each read back once programmed
void program_buffered_pair_piece(const Piece& piece);
void program_word_pair_piece(const Piece& piece);      // both chips one halfword each
void program_page_pair_piece(const Piece& piece);      // 256-halfword pages of a pair

// Checks, in rom_programming.cpp.
void read_back_piece(const Piece& piece);  // the piece read back in read-array mode, halfword for halfword
void checked_while_programmed(const Piece& piece);  // nothing more: the programming read it back

}  // namespace target
