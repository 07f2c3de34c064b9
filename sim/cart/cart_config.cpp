/*
 * Turns the cartridge option strings into a CartConfig, or stops at the first problem with a
 * message naming the option. parse_cart_config() parses the ROM and save strings separately, then
 * applies the rules that span several options. ROM kinds come from a table that says whether a
 * device code is required and whether a size may follow. File names are only copied and tested for
 * being empty; nothing is opened here.
 */
#include "cart/cart_config.h"

#include <cstdlib>
#include <initializer_list>

namespace tethrasim {

namespace {

constexpr uint32_t MB = 1u << 20;

// Takes exactly four hex digits in either case. `code` is written even when the value is not in
// the allowed list, so callers must go by the return value.
bool parse_hex_code(const std::string& text, std::initializer_list<uint32_t> allowed, uint32_t& code) {
  if (text.size() != 4 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
  code = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
  for (uint32_t a : allowed)
    if (a == code) return true;
  return false;
}

// "16m": whole megabytes, at most the 128 MB a mapper can show.
bool parse_size(const std::string& text, uint32_t& size) {
  if (text.size() < 2 || (text.back() != 'm' && text.back() != 'M')) return false;
  std::string digits = text.substr(0, text.size() - 1);
  // Three digits at most keep strtoul far from overflow; 999 still parses and is refused by the
  // range check below.
  if (digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  unsigned long mb = std::strtoul(digits.c_str(), nullptr, 10);
  if (mb == 0 || mb > 128) return false;
  // 16m gives 16777216, and the largest, 128m, gives 134217728, which fits 32 bits.
  size = static_cast<uint32_t>(mb * MB);
  return true;
}

// `code_list` repeats `codes` as text for the error message, so the two must be changed together.
struct RomKindSpec {
  const char* name;
  RomChoice choice;
  std::initializer_list<uint32_t> codes;  // empty: the kind names no code
  bool sized;
  const char* code_list;
};

const RomKindSpec ROM_KINDS[] = {
    {"none", RomChoice::NONE, {}, false, ""},
    {"mask", RomChoice::MASK, {}, false, ""},
    {"buffered", RomChoice::BUFFERED, {0x0016, 0x0017, 0x0018}, false, "0016|0017|0018"},
    {"buffered-pair",
     RomChoice::BUFFERED_PAIR,
     {0x0016, 0x0017, 0x0018, 0x8801, 0x8802, 0x8803},
     true,
     "0016|0017|0018|8801|8802|8803"},
    {"top-boot", RomChoice::TOP_BOOT, {}, false, ""},
    {"jedec", RomChoice::JEDEC, {0x22DA, 0x22C4}, false, "22da|22c4"},
    {"bottom-boot", RomChoice::BOTTOM_BOOT, {}, false, ""},
    {"boot-pair",
     RomChoice::BOOT_PAIR,
     {0x8896, 0x8897, 0x88C4, 0x88C5, 0x88CC, 0x88CD},
     true,
     "8896|8897|88c4|88c5|88cc|88cd"},
    {"page-pair", RomChoice::PAGE_PAIR, {}, true, ""},
};

}  // namespace

// Splits at the colons. For buffered-pair:0018:16m the name is buffered-pair and the rest
// 0018:16m; taking the code off leaves 16m as the size. `rom` is overwritten as soon as the name
// matches, so it holds a partial result if a later step fails.
bool parse_rom_kind(const std::string& text, RomConfig& rom, std::string& error) {
  std::string name = text.substr(0, text.find(':'));
  std::string rest = text.size() > name.size() ? text.substr(name.size() + 1) : std::string();
  // Kept apart from `rest` because a trailing colon leaves `rest` empty: "mask:" is refused while
  // "mask" passes.
  bool has_rest = text.size() > name.size();
  for (const auto& k : ROM_KINDS) {
    if (name != k.name) continue;
    rom = RomConfig{k.choice, 0, 0, text};
    if (k.codes.size() != 0) {
      std::string code = rest.substr(0, rest.find(':'));
      if (!has_rest || !parse_hex_code(code, k.codes, rom.device_code)) {
        error = "--rom " + text + ": " + k.name + " needs a device code, one of " + k.code_list;
        return false;
      }
      rest = rest.size() > code.size() ? rest.substr(code.size() + 1) : std::string();
      // Compares lengths again to see whether a colon follows the code. buffered-pair:0018 is 18
      // characters, 13 + 1 + 4, so nothing follows and the size stays 0, the kind's default.
      has_rest = text.size() > name.size() + 1 + code.size();
    }
    if (has_rest) {
      // A kind that takes no size is refused whatever the text after the colon says.
      if (!k.sized || !parse_size(rest, rom.total_size)) {
        error =
            "--rom " + text +
            (k.sized ? ": bad size (write it like 16m, at most 128m)" : std::string(": ") + k.name + " takes no size");
        return false;
      }
    }
    return true;
  }
  error = "--rom " + text +
          ": unknown ROM kind (none, mask, buffered:CODE, buffered-pair:CODE[:SIZE], top-boot, jedec:CODE, "
          "bottom-boot, boot-pair:CODE[:SIZE], page-pair[:SIZE])";
  return false;
}

bool parse_save_kind(const std::string& text, SaveConfig& save, std::string& error) {
  static const struct {
    const char* name;
    SaveChoice choice;
  } plain[] = {{"none", SaveChoice::NONE},         {"sram32k", SaveChoice::SRAM32K},
               {"sram64k", SaveChoice::SRAM64K},   {"sram256k", SaveChoice::SRAM256K},
               {"sram1m", SaveChoice::SRAM1M},     {"eeprom512", SaveChoice::EEPROM512},
               {"eeprom8k", SaveChoice::EEPROM8K}, {"flash8m", SaveChoice::FLASH8M}};
  // Whole strings are compared, so a plain kind with anything after its name matches nothing here.
  for (const auto& p : plain) {
    if (text == p.name) {
      save = SaveConfig{p.choice, 0, 0, text};
      return true;
    }
  }
  // rfind with position 0 can only match at the start, which makes this a prefix test.
  if (text.rfind("flash:", 0) == 0) {
    uint32_t code = 0;
    if (parse_hex_code(text.substr(6), {0xBFD4, 0xC21C, 0x321B, 0x1F3D, 0xC209, 0x6213}, code)) {
      // The high byte is the manufacturer and the low byte the device: c209 gives 0xC2 and 0x09.
      save = SaveConfig{SaveChoice::FLASH, static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code), text};
      return true;
    }
    error =
        "--save " + text + ": flash needs a manufacturer and device code, one of bfd4, c21c, 321b, 1f3d, c209, 6213";
    return false;
  }
  error = "--save " + text +
          ": unknown save kind (none, sram32k, sram64k, sram256k, sram1m, flash:MMDD, eeprom512, eeprom8k, flash8m)";
  return false;
}

bool parse_cart_config(const std::string& rom_kind, const std::string& save_kind, bool mapper,
                       const std::string& rom_file, const std::string& save_file, CartConfig& config,
                       std::string& error) {
  config = CartConfig{};
  // A bad ROM string stops the save string from being parsed, so the error names the ROM option.
  // `config` may be partly filled whenever this function returns false.
  if (!parse_rom_kind(rom_kind, config.rom, error) || !parse_save_kind(save_kind, config.save, error)) return false;
  config.mapper = mapper;
  config.rom_file = rom_file;
  config.save_file = save_file;
  // Exactly 32m passes without the mapper, and so does an omitted size, which is 0 here.
  if (config.rom.total_size > 32 * MB && !mapper) {
    error = "--rom " + rom_kind + ": sizes above 32m need --mapper";
    return false;
  }
  if ((config.save.choice == SaveChoice::SRAM256K || config.save.choice == SaveChoice::SRAM1M) && !mapper) {
    error = "--save " + save_kind + ": a banked SRAM needs --mapper";
    return false;
  }
  // Mask is the one kind whose contents must come from a file; other kinds may leave the name
  // empty.
  if (config.rom.choice == RomChoice::MASK && rom_file.empty()) {
    error = "--rom mask needs --rom-file with the ROM's contents";
    return false;
  }
  // A file with no chip to hold it is refused rather than ignored, here and for the save below.
  if (config.rom.choice == RomChoice::NONE && !rom_file.empty()) {
    error = "--rom-file given with --rom none";
    return false;
  }
  if (config.save.choice == SaveChoice::NONE && !save_file.empty()) {
    error = "--save-file given with --save none";
    return false;
  }
  return true;
}

}  // namespace tethrasim
