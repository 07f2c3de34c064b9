// erase_block and CMD_ERASE_BLOCK, and the erase behaviours of the ROM kinds.
#include "block_erase.h"

#include "word_groups.h"
#include "cart/bank_control.h"
#include "cart/cartridge_bus.h"
#include "cart/flash_commands.h"
#include "cart/flash_read_mode.h"
#include "cart/flash_status_wait.h"
#include "cart/jedec_flash_commands.h"
#include "data_stream.h"
#include "monitor_variables.h"
#include "rom_commands.h"
#include "rom_fault.h"
#include "rom_kind.h"
#include "rom_kind_behaviours.h"
#include "serial_link.h"
#include "tethra_protocol.h"

namespace target {

namespace {

using namespace tethra;

// Erase units and parameter areas, as window halfword indices.
constexpr uint32_t UNIT_64KB_IN_8MB = 0x3F8000;  // the boot-block and JEDEC-style chips
constexpr uint32_t UNIT_128KB_PAIR = 0xFF0000;   // the boot-block and page pairs

constexpr uint32_t TOP_BOOT_AREAS[] = {0x1F8000, 0x3F8000};
constexpr uint32_t JEDEC_1M_AREAS[] = {0x78000};
constexpr uint32_t JEDEC_2M_AREAS[] = {0xF8000};
constexpr uint32_t BOTTOM_BOOT_AREAS[] = {0, 0x200000};
constexpr uint32_t PAIR_TOP_AREAS[] = {0x3F0000, 0x7F0000, 0xBF0000, 0xFF0000};
constexpr uint32_t PAIR_BOTTOM_AREAS[] = {0, 0x400000, 0x800000, 0xC00000};

// Where the erases of a parameter area go, from its start: eight 8 KB blocks
// of one chip, eight 8 KB blocks side by side on a pair, or the JEDEC-style
// chips' 32 + 8 + 8 + 16 KB sectors.
constexpr uint32_t SINGLE_PARAMETERS[] = {0, 0x1000, 0x2000, 0x3000, 0x4000, 0x5000, 0x6000, 0x7000};
constexpr uint32_t PAIR_PARAMETERS[] = {0, 0x2000, 0x4000, 0x6000, 0x8000, 0xA000, 0xC000, 0xE000};
constexpr uint32_t JEDEC_PARAMETERS[] = {0, 0x4000, 0x5000, 0x6000};

struct Span {
  const uint32_t* first;
  uint32_t count;
};
template <uint32_t N>
constexpr Span span_of(const uint32_t (&values)[N]) {
  return {values, N};
}

using EraseOne = bool (*)(uintptr_t address);

// Bytes read between two words of a programming command's data. The chips
// wait for the check, the link need not: a kilobyte, several words' time on
// the link, keeps the check near the CPU's own pace.
constexpr uint32_t BLANK_STRETCH_BYTES = 32 * GROUP_BYTES;

// Word reads where the address allows; an offset halfway into a word starts
// and ends with a halfword.
bool reads_blank(uintptr_t address, uint32_t bytes) {
  if (bytes == 0) return true;
  if (address & 2) {
    if (rom_read(address) != 0xFFFF || rom_read(address + bytes - 2) != 0xFFFF) return false;
    address += 2;
    bytes -= 4;
  }
  uint32_t i = 0;
  for (; bytes - i >= BLANK_STRETCH_BYTES; i += BLANK_STRETCH_BYTES, stream_land()) {
    stream_ahead();
    constexpr uint32_t groups = BLANK_STRETCH_BYTES / GROUP_BYTES;
    if (blank_groups(reinterpret_cast<const volatile uint32_t*>(address + i), groups) != groups) return false;
  }
  for (; i < bytes; i += 4)
    if (rom_read_word(address + i) != 0xFFFFFFFF) return false;
  return true;
}

// When the status is cleared before an erase: always on the chips whose
// command set is known, only when an error bit shows on the page-program pair.
enum class Clearing { ALWAYS, ON_ERROR };

// An earlier operation may still run: wait for it, then clear the error bits
// it left so that only this erase's own show afterwards.
bool intel_ready_and_cleared(uintptr_t address, Clearing clearing = Clearing::ALWAYS) {
  const uint16_t status = poll_status(address, FLASH_POLL_LIMIT);
  if (!(status & FLASH_STATUS_READY)) {
    note_rom_fault(ROM_FAULT_NEVER_READY, address);
    return false;
  }
  if (clearing == Clearing::ALWAYS || (status & FLASH_STATUS_ERRORS) != 0) rom_write(address, FLASH_CLEAR_STATUS);
  return true;
}

bool intel_erase(uintptr_t a) {
  if (!intel_ready_and_cleared(a)) return false;
  rom_write(a, FLASH_BLOCK_ERASE);
  rom_write(a, FLASH_CONFIRM);
  return intel_status_ok(poll_status_streaming(a, FLASH_POLL_LIMIT), a);
}

template <Clearing clearing = Clearing::ALWAYS>
bool intel_pair_erase(uintptr_t a) {
  if (!intel_ready_and_cleared(a, clearing) || !intel_ready_and_cleared(a + 2, clearing)) return false;
  rom_write(a, FLASH_BLOCK_ERASE);
  rom_write(a + 2, FLASH_BLOCK_ERASE);
  rom_write(a, FLASH_CONFIRM);
  rom_write(a + 2, FLASH_CONFIRM);
  // Both chips work at once; wait for both before looking at either.
  const uint16_t low = poll_status_streaming(a, FLASH_POLL_LIMIT);
  const uint16_t high = poll_status_streaming(a + 2, FLASH_POLL_LIMIT);
  return intel_status_ok(low, a) && intel_status_ok(high, a + 2);
}

// Toggle bit: the chip is done when two reads agree in bit 6. Bit 5 means it
// ran out of time, unless it finished between the reads, so two more reads
// decide. A word of a programming command's data is on the link during each
// pair of reads.
uint32_t jedec_toggle_wait(uintptr_t a) {
  for (uint32_t reads = FLASH_POLL_LIMIT; reads != 0; --reads, stream_land()) {
    stream_ahead();
    uint16_t first = rom_read(a);
    uint16_t second = rom_read(a);
    if (((first ^ second) & FLASH_JEDEC_TOGGLE) == 0) return ROM_FAULT_NONE;
    if (second & FLASH_JEDEC_TIMED_OUT) {
      first = rom_read(a);
      second = rom_read(a);
      return ((first ^ second) & FLASH_JEDEC_TOGGLE) == 0 ? ROM_FAULT_NONE : ROM_FAULT_TIMED_OUT;
    }
  }
  return ROM_FAULT_NEVER_READY;
}

bool jedec_erase(uintptr_t a) {
  jedec_command(FLASH_JEDEC_ERASE_SETUP);
  jedec_unlock();
  rom_write(a, FLASH_JEDEC_SECTOR_ERASE);
  const uint32_t fault = jedec_toggle_wait(a);
  // A chip that timed out needs the reset as well to read its array again.
  rom_write(ROM_BASE, FLASH_JEDEC_RESET);
  if (fault == ROM_FAULT_NONE) return true;
  note_rom_fault(fault, a);
  return false;
}

// One erase of the unit at window index `unit`, or, when the unit is a
// parameter area, one erase per parameter block; stops at the first failure.
void erase_unit(uint32_t unit, Span areas, Span parameters, EraseOne erase) {
  for (uint32_t k = 0; k < areas.count; ++k) {
    if (areas.first[k] != unit) continue;
    for (uint32_t p = 0; p < parameters.count; ++p)
      if (!erase(ROM_BASE + 2 * (unit + parameters.first[p]))) return;
    return;
  }
  erase(ROM_BASE + 2 * unit);
}

}  // namespace

void erase_block(uint32_t h) {
  select_rom_bank(rom_bank_of_halfword(h));
  const uint32_t w = window_index_of_halfword(h);
  if (reads_blank(ROM_BASE + 2 * w, block_size)) return;
  current_rom_kind().erase(w);
}

void erase_single_block(uint32_t w) { intel_erase(ROM_BASE + 2 * w); }
void erase_pair_block(uint32_t w) { intel_pair_erase(ROM_BASE + 2 * w); }
void erase_top_boot_unit(uint32_t w) {
  erase_unit(w & UNIT_64KB_IN_8MB, span_of(TOP_BOOT_AREAS), span_of(SINGLE_PARAMETERS), intel_erase);
}
void erase_bottom_boot_unit(uint32_t w) {
  erase_unit(w & UNIT_64KB_IN_8MB, span_of(BOTTOM_BOOT_AREAS), span_of(SINGLE_PARAMETERS), intel_erase);
}
void erase_jedec_1m_unit(uint32_t w) {
  erase_unit(w & UNIT_64KB_IN_8MB, span_of(JEDEC_1M_AREAS), span_of(JEDEC_PARAMETERS), jedec_erase);
}
void erase_jedec_2m_unit(uint32_t w) {
  erase_unit(w & UNIT_64KB_IN_8MB, span_of(JEDEC_2M_AREAS), span_of(JEDEC_PARAMETERS), jedec_erase);
}
void erase_boot_pair_unit(uint32_t w) {
  const Span pair_areas = top_boot ? span_of(PAIR_TOP_AREAS) : span_of(PAIR_BOTTOM_AREAS);
  erase_unit(w & UNIT_128KB_PAIR, pair_areas, span_of(PAIR_PARAMETERS), intel_pair_erase);
}
void erase_page_pair_unit(uint32_t w) {
  const Span pair_areas = top_boot ? span_of(PAIR_TOP_AREAS) : span_of(PAIR_BOTTOM_AREAS);
  erase_unit(w & UNIT_128KB_PAIR, pair_areas, span_of(PAIR_PARAMETERS), intel_pair_erase<Clearing::ON_ERROR>);
}

extern "C" void handle_erase_block(const CommandRecord& record) {
  clear_rom_fault();
  const uint32_t h = record.address >> 1;
  erase_block(h);
  // The reply goes out whatever happened: the host reads one word, and asks
  // CMD_ROM_WRITE_REPORT how the erase went.
  send_word(DONE_WORD);
  flash_read_mode(h);
}

}  // namespace target
