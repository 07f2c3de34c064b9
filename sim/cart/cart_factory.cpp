#include "cart/cart_factory.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "cart/contents_file.h"
#include "cart/mask_rom.h"
#include "cart/sram.h"

namespace tethrasim {

namespace {

std::unique_ptr<Cartridge> not_modelled(const std::string& kind, std::string& error) {
  error = kind + ": not modelled yet";
  return nullptr;
}

// A mask ROM's size is its file's: the file must exist, be even-sized and at most 32 MB.
bool add_mask_rom(Cartridge& cart, const CartConfig& config, const LogSink& log, std::string& error) {
  struct stat st {};
  if (stat(config.rom_file.c_str(), &st) != 0) {
    error = config.rom_file + ": " + std::strerror(errno) + " (a mask ROM needs its contents)";
    return false;
  }
  if (!S_ISREG(st.st_mode) || st.st_size > MASK_ROM_MAX_SIZE || (st.st_size & 1) || st.st_size == 0) {
    error = config.rom_file + ": size " + std::to_string(st.st_size) +
            " bytes does not fit a mask ROM (an even size, at most 33554432 bytes)";
    return false;
  }
  auto size = static_cast<uint32_t>(st.st_size);
  auto* rom = cart.add_rom_device(0, size, std::make_unique<MaskRom>(size, log), &error);
  if (!rom) return false;
  std::vector<std::span<uint8_t>> parts{{rom->contents(), size}};
  if (!load_contents_file(config.rom_file, parts, "a mask ROM", error)) return false;
  cart.add_contents_file({config.rom_file, parts, false});
  return true;
}

bool add_sram(Cartridge& cart, const CartConfig& config, uint32_t size, std::string& error) {
  auto sram = std::make_unique<Sram>(size);
  std::vector<std::span<uint8_t>> parts{{sram->contents(), size}};
  cart.set_save(std::move(sram));
  if (config.save_file.empty()) return true;
  if (!load_contents_file(config.save_file, parts, config.save.text, error)) return false;
  cart.add_contents_file({config.save_file, parts, true});
  return true;
}

}  // namespace

std::unique_ptr<Cartridge> build_cartridge(const CartConfig& config, std::string& error, LogSink log) {
  auto cart = std::make_unique<Cartridge>();
  cart->set_log(log);

  if (config.mapper) return not_modelled("--mapper", error);

  switch (config.rom.choice) {
    case RomChoice::NONE:
      break;
    case RomChoice::MASK:
      if (!add_mask_rom(*cart, config, log, error)) return nullptr;
      break;
    default:
      return not_modelled(config.rom.text, error);
  }

  switch (config.save.choice) {
    case SaveChoice::NONE:
      break;
    case SaveChoice::SRAM32K:
      if (!add_sram(*cart, config, 32u << 10, error)) return nullptr;
      break;
    case SaveChoice::SRAM64K:
      if (!add_sram(*cart, config, 64u << 10, error)) return nullptr;
      break;
    default:
      return not_modelled(config.save.text, error);
  }

  cart->set_description("rom " + config.rom.text + (config.mapper ? " with mapper" : "") + ", save " +
                        config.save.text);
  return cart;
}

}  // namespace tethrasim
