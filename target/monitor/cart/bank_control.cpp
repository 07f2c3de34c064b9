#include "cart/bank_control.h"

#include "cart/cartridge_bus.h"
#include "monitor_variables.h"

namespace target {

namespace {

struct UnlockRun {
  uint32_t address;
  uint16_t value;
  uint16_t times;
};

constexpr UnlockRun MAPPER_UNLOCK_RUNS[] = {
    {0x0930ECA8, 0x5354, 1},   {0x0802468A, 0x1234, 500}, {0x0800ECA8, 0x5354, 1}, {0x0802468A, 0x5354, 1},
    {0x0802468A, 0x5678, 500}, {0x0930ECA8, 0x5354, 1},   {0x0802468A, 0x5354, 1}, {0x08ECA800, 0x5678, 1},
    {0x080268A0, 0x1234, 1},   {0x0802468A, 0xABCD, 500}, {0x0930ECA8, 0x5354, 1},
};

}  // namespace

// 1,509 writes, and every bank switch of the save or the ROM takes them all:
// the address and value of a run are held in registers, and its writes go
// four to a loop pass, some 6 cycles a write instead of 19.
void mapper_unlock() {
  for (const UnlockRun& run : MAPPER_UNLOCK_RUNS) {
    volatile uint16_t* const at = reinterpret_cast<volatile uint16_t*>(run.address);
    const uint16_t value = run.value;
    uint32_t n = run.times;
    for (; n >= 4; n -= 4) {
      *at = value;
      *at = value;
      *at = value;
      *at = value;
    }
    for (; n != 0; --n) *at = value;
  }
}

void select_rom_bank(uint16_t value) {
  if (current_rom_bank == value) return;  // a change costs 1,509 bus writes
  mapper_unlock();
  current_rom_bank = value;
  rom_write(MAPPER_ROM_BANK_REGISTER, value);
}

void select_save_bank(uint16_t n) {
  mapper_unlock();
  rom_write(MAPPER_SAVE_BANK_REGISTER, static_cast<uint16_t>((n & 7) | ((n & 8) << 8)));
}

void mapper_setup() {
  mapper_unlock();
  rom_write(MAPPER_SETUP_REGISTER, MAPPER_SETUP_VALUE);
}

}  // namespace target
