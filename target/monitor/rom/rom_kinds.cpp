// One row per ROM kind: how each is put back to read mode, has its status
// cleared, is erased and programmed, and how what it holds is checked. The
// kinds without flash are read back too: a write there is done only where the
// ROM already holds the data.
#include "cart/cartridge_bus.h"
#include "cart/flash_commands.h"
#include "cart/flash_status_wait.h"
#include "cart/jedec_flash_commands.h"
#include "monitor_variables.h"
#include "rom/rom_kind.h"
#include "rom/rom_kind_behaviours.h"
#include "tethra_protocol.h"

namespace target {

namespace {

using namespace tethra;

uintptr_t bus_address(uint32_t w) { return ROM_BASE + 2 * w; }

void read_array(uintptr_t a) { rom_write(a, FLASH_READ_ARRAY); }
// Both chips of a pair: the buffered pair's high chip first, the others' low chip first.
void read_array_pair_high_first(uintptr_t a) {
  rom_write(a + 2, FLASH_READ_ARRAY);
  rom_write(a, FLASH_READ_ARRAY);
}
void read_array_pair(uintptr_t a) {
  rom_write(a, FLASH_READ_ARRAY);
  rom_write(a + 2, FLASH_READ_ARRAY);
}
void jedec_reset(uintptr_t a) { rom_write(a, FLASH_JEDEC_RESET); }

void clear_single_status(uint32_t w) { rom_write(bus_address(w), FLASH_CLEAR_STATUS); }
// Each chip of a pair has its own status register.
void clear_pair_status(uint32_t w) {
  const uintptr_t a = bus_address(w & ~1u);
  rom_write(a, FLASH_CLEAR_STATUS);
  rom_write(a + 2, FLASH_CLEAR_STATUS);
}

// The page-program pair's status is cleared only when it shows an error bit.
void clear_pair_status_on_error(uint32_t w) {
  const uintptr_t a = bus_address(w & ~1u);
  for (uintptr_t chip = a; chip <= a + 2; chip += 2) {
    rom_write(chip, FLASH_READ_STATUS);
    if (rom_read(chip) & FLASH_STATUS_ERRORS) rom_write(chip, FLASH_CLEAR_STATUS);
  }
}

// What the rows of the kinds without flash, and the JEDEC-style chips' status
// (they keep none to clear), do.
void no_read_mode(uintptr_t) {}
void no_status(uint32_t) {}
void nothing_to_erase(uint32_t) {}
void nothing_to_program(const Piece&) {}

constexpr RomKind ROM_KINDS[] = {
    {.kind = ROM_NONE,
     .read_mode = no_read_mode,
     .clear_status = no_status,
     .erase = nothing_to_erase,
     .program_piece = nothing_to_program,
     .verify_piece = read_back_piece},
    {.kind = ROM_MASK,
     .read_mode = no_read_mode,
     .clear_status = no_status,
     .erase = nothing_to_erase,
     .program_piece = nothing_to_program,
     .verify_piece = read_back_piece},
    {.kind = FLASH_BUFFERED,
     .read_mode = read_array,
     .clear_status = clear_single_status,
     .erase = erase_single_block,
     .program_piece = program_buffered_piece,
     .verify_piece = read_back_piece},
    {.kind = FLASH_BUFFERED_PAIR,
     .read_mode = read_array_pair_high_first,
     .clear_status = clear_pair_status,
     .erase = erase_pair_block,
     .program_piece = program_buffered_pair_piece,
     .verify_piece = checked_while_programmed},
    {.kind = FLASH_TOP_BOOT,
     .read_mode = read_array,
     .clear_status = clear_single_status,
     .erase = erase_top_boot_unit,
     .program_piece = program_word_piece,
     .verify_piece = read_back_piece},
    {.kind = FLASH_JEDEC_1M,
     .read_mode = jedec_reset,
     .clear_status = no_status,
     .erase = erase_jedec_1m_unit,
     .program_piece = program_jedec_piece,
     .verify_piece = read_back_piece},
    {.kind = FLASH_JEDEC_2M,
     .read_mode = jedec_reset,
     .clear_status = no_status,
     .erase = erase_jedec_2m_unit,
     .program_piece = program_jedec_piece,
     .verify_piece = read_back_piece},
    {.kind = FLASH_BOTTOM_BOOT,
     .read_mode = read_array,
     .clear_status = clear_single_status,
     .erase = erase_bottom_boot_unit,
     .program_piece = program_word_piece,
     .verify_piece = read_back_piece},
    {.kind = FLASH_BOOT_PAIR,
     .read_mode = read_array_pair,
     .clear_status = clear_pair_status,
     .erase = erase_boot_pair_unit,
     .program_piece = program_word_pair_piece,
     .verify_piece = read_back_piece},
    {.kind = FLASH_PAGE_PAIR,
     .read_mode = read_array_pair,
     .clear_status = clear_pair_status_on_error,
     .erase = erase_page_pair_unit,
     .program_piece = program_page_pair_piece,
     .verify_piece = read_back_piece},
};
constexpr uint32_t ROM_KIND_COUNT = sizeof ROM_KINDS / sizeof ROM_KINDS[0];

constexpr bool rows_in_kind_order() {
  for (uint32_t i = 0; i < ROM_KIND_COUNT; ++i)
    if (ROM_KINDS[i].kind != i) return false;
  return true;
}
static_assert(rows_in_kind_order(), "the row of each ROM kind sits at its code");

}  // namespace

const RomKind& current_rom_kind() { return ROM_KINDS[rom_kind < ROM_KIND_COUNT ? rom_kind : ROM_NONE]; }

}  // namespace target
