// The cartridge that tethra-sim is started with, as its --rom / --save /
// --mapper / --rom-file / --save-file options name it.
#pragma once

#include <cstdint>
#include <string>

namespace tethrasim {

enum class RomChoice { NONE, MASK, BUFFERED, BUFFERED_PAIR, TOP_BOOT, JEDEC, BOTTOM_BOOT, BOOT_PAIR, PAGE_PAIR };
enum class SaveChoice { NONE, SRAM32K, SRAM64K, SRAM256K, SRAM1M, FLASH, EEPROM512, EEPROM8K, FLASH8M };

struct RomConfig {
  RomChoice choice = RomChoice::NONE;
  uint32_t device_code = 0;  // the code the chips answer, for the kinds that name one
  uint32_t total_size = 0;   // bytes; 0 when the kind's default applies
  std::string text;          // as given, for messages
};

struct SaveConfig {
  SaveChoice choice = SaveChoice::NONE;
  uint8_t manufacturer = 0;  // flash:MMDD
  uint8_t device = 0;
  std::string text;
};

struct CartConfig {
  RomConfig rom;
  SaveConfig save;
  bool mapper = false;
  std::string rom_file;  // empty: contents in memory only
  std::string save_file;
};

inline constexpr const char* DEFAULT_ROM_KIND = "buffered-pair:0018";
inline constexpr const char* DEFAULT_SAVE_KIND = "flash:c209";

bool parse_rom_kind(const std::string& text, RomConfig& rom, std::string& error);
bool parse_save_kind(const std::string& text, SaveConfig& save, std::string& error);

// Parses the option strings and checks what holds across them (sizes above
// 32 MB need the mapper; the large flash save needs the ROM to end below it).
bool parse_cart_config(const std::string& rom_kind, const std::string& save_kind, bool mapper,
                       const std::string& rom_file, const std::string& save_file, CartConfig& config,
                       std::string& error);

}  // namespace tethrasim
