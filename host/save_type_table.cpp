#include "save_type_table.h"

#include "tethra_protocol.h"

namespace slotio {

namespace {

using namespace tethra;

constexpr std::uint32_t ANY_FLAGS = 0xFFFFFFFF;
// The cartridge flags of a mapper that answered the save-bank probe.
constexpr std::uint32_t MAPPED_SAVE = 2;
// The large flash save is read where the cartridge maps it.
constexpr std::uint32_t LARGE_FLASH_SAVE_READ_ADDRESS = 0x09F00000;

struct SaveTypeRow {
  std::uint32_t save_type;
  std::uint32_t cart_flags;  // the row holds for these flags only, or ANY_FLAGS
  SaveTypeEntry entry;
};

// The first row of a code whose flags match holds.
constexpr SaveTypeRow SAVE_TYPES[] = {
    {SAVE_SRAM256K, ANY_FLAGS, {"SRAM256K", 0x8000, 0x1000, CMD_READ_SAVE, 0, CMD_WRITE_SRAM}},
    // The mapper banks the SRAM to 1 MB.
    {SAVE_SRAM_BANKED, MAPPED_SAVE, {"SRAM8M", 0x100000, 0x1000, CMD_READ_SAVE, 0, CMD_WRITE_SRAM}},
    {SAVE_SRAM_BANKED, ANY_FLAGS, {"SRAM2M", 0x40000, 0x1000, CMD_READ_SAVE, 0, CMD_WRITE_SRAM}},
    {SAVE_FLASH512K, ANY_FLAGS, {"FLASH512K", 0x10000, 0x1000, CMD_READ_SAVE, 0, CMD_WRITE_FLASH_SAVE}},
    {SAVE_EEP4K, ANY_FLAGS, {"EEP4K", 0x200, 0x200, CMD_READ_EEPROM, 0, CMD_WRITE_EEPROM}},
    {SAVE_EEP64K, ANY_FLAGS, {"EEP64K", 0x2000, 0x2000, CMD_READ_EEPROM, 0, CMD_WRITE_EEPROM}},
    {SAVE_FLASH1M, ANY_FLAGS, {"FLASH1M", 0x20000, 0x1000, CMD_READ_SAVE, 0, CMD_WRITE_FLASH_SAVE}},
    {SAVE_FLASH8M,
     ANY_FLAGS,
     {"FLASH8M", 0xFE000, 0x2000, CMD_READ_MEM, LARGE_FLASH_SAVE_READ_ADDRESS, CMD_WRITE_FLASH_SAVE}},
};

// No save memory, or a code the table does not list: nothing to name, size or write.
constexpr SaveTypeEntry NO_SAVE = {nullptr, 0, 0x1000, CMD_READ_SAVE, 0, 0};

}  // namespace

SaveTypeEntry look_up_save_type(std::uint32_t save_type, std::uint32_t cart_flags) {
  for (const SaveTypeRow& row : SAVE_TYPES)
    if (row.save_type == save_type && (row.cart_flags == ANY_FLAGS || row.cart_flags == cart_flags)) return row.entry;
  return NO_SAVE;
}

bool is_known_save_type(std::uint32_t save_type) {
  if (save_type == SAVE_NONE) return true;
  for (const SaveTypeRow& row : SAVE_TYPES)
    if (row.save_type == save_type) return true;
  return false;
}

}  // namespace slotio
