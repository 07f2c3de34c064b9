/*
 * Turns a configuration into a populated Cartridge. build_cartridge fits the mapper first, then
 * the ROM, then the save device, and later steps depend on earlier ones: a banked SRAM is built on
 * the mapper, and the large flash save checks where the ROM ends. Each helper creates its chips,
 * hands ownership to the cartridge and keeps only pointers or spans into their contents. Those
 * spans are loaded from the user's file, when there is one, and registered with the cartridge so
 * that sync() can write them back. A helper that fails returns false with the error set, and the
 * partly filled cartridge is then destroyed.
 */
#include "cart/cart_factory.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "cart/chips/banked_sram.h"
#include "cart/chips/cart_mapper.h"
#include "cart/chips/flash_save_device.h"
#include "cart/chips/serial_eeprom.h"
#include "cart/contents_file.h"
#include "cart/flash_rom_builder.h"
#include "cart/mask_rom.h"
#include "cart/sram.h"

namespace tethrasim {

namespace {

// A mask ROM's size is its file's: the file must exist and hold 1 byte to 32 MB.
bool add_mask_rom(Cartridge& cart, const CartConfig& config, const LogSink& log, std::string& error) {
  struct stat st {};
  if (stat(config.rom_file.c_str(), &st) != 0) {
    error = config.rom_file + ": " + std::strerror(errno) + " (a mask ROM needs its contents)";
    return false;
  }
  // Checked while the size still has stat's wider type, because the cast below would cut a huge
  // file down to its low 32 bits.
  if (!S_ISREG(st.st_mode) || st.st_size > MASK_ROM_MAX_SIZE || st.st_size == 0) {
    error = config.rom_file + ": size " + std::to_string(st.st_size) +
            " bytes does not fit a mask ROM (1 to 33554432 bytes)";
    return false;
  }
  const auto file_size = static_cast<uint32_t>(st.st_size);
  auto rom_chip = std::make_unique<MaskRom>(file_size, log);
  // Read before the move in the next call empties rom_chip. The bus range takes the size the chip
  // reports, while the span below covers just the file's bytes.
  const uint32_t size = rom_chip->size();
  auto* rom = cart.add_rom_device(0, size, std::move(rom_chip), &error);
  if (!rom) return false;
  std::vector<std::span<uint8_t>> parts{{rom->contents(), file_size}};
  if (!load_contents_file(config.rom_file, parts, "a mask ROM", false, error)) return false;
  // The false keeps sync() from writing the ROM image back.
  cart.add_contents_file({config.rom_file, parts, false});
  return true;
}

bool add_sram(Cartridge& cart, const CartConfig& config, uint32_t size, std::string& error) {
  auto sram = std::make_unique<Sram>(size);
  // The span outlives the move below: moving the unique_ptr passes on ownership, but the SRAM
  // object and its bytes stay where they are.
  std::vector<std::span<uint8_t>> parts{{sram->contents(), size}};
  cart.set_save(std::move(sram));
  // Without a save file the SRAM still works, but nothing is registered, so its contents are gone
  // when the cartridge is destroyed.
  if (config.save_file.empty()) return true;
  if (!load_contents_file(config.save_file, parts, config.save.text, true, error)) return false;
  cart.add_contents_file({config.save_file, parts, true});
  return true;
}

// A save device's contents, from --save-file when one is given.
bool attach_save_file(Cartridge& cart, const CartConfig& config, uint8_t* contents, uint32_t size, std::string& error) {
  if (config.save_file.empty()) return true;
  std::vector<std::span<uint8_t>> parts{{contents, size}};
  if (!load_contents_file(config.save_file, parts, config.save.text, true, error)) return false;
  cart.add_contents_file({config.save_file, parts, true});
  return true;
}

// The flash chips of a --rom flash kind; --rom-file holds all of them, in
// cartridge order, and is written back.
bool add_flash_rom(Cartridge& cart, const CartConfig& config, const LogSink& log, std::string& error) {
  FlashRomSpec wanted{config.rom.choice, config.rom.device_code, config.rom.total_size};
  std::vector<PlacedFlashRom> placed = build_flash_rom(wanted, cart.clock(), log, error);
  // An empty list is how the builder reports failure; its reason is already in error and only gets
  // the option put in front.
  if (placed.empty()) {
    error = "--rom " + config.rom.text + ": " + error;
    return false;
  }
  std::vector<std::span<uint8_t>> parts;
  for (auto& p : placed) {
    uint32_t size = p.device->size();
    RomSpaceDevice* dev = cart.add_rom_device(p.offset, size, std::move(p.device), &error);
    if (!dev) return false;
    // Parts follow one another in the file without regard to p.offset. With two 16 MB chips, the
    // second one's bytes begin 16 MB into the file wherever it sits on the bus.
    parts.emplace_back(dev->contents(), size);
  }
  if (config.rom_file.empty()) return true;
  if (!load_contents_file(config.rom_file, parts, config.rom.text, true, error)) return false;
  cart.add_contents_file({config.rom_file, parts, true});
  return true;
}

bool add_banked_sram(Cartridge& cart, const CartConfig& config, uint32_t size, std::string& error) {
  if (!cart.mapper()) {
    error = "--save " + config.save.text + ": a banked SRAM needs --mapper";
    return false;
  }
  // The SRAM keeps a reference to this mapper and asks it for the bank on each access, so the
  // cartridge's mapper must not be replaced afterwards.
  auto sram = std::make_unique<BankedSram>(size, *cart.mapper());
  uint8_t* contents = sram->contents();
  cart.set_save(std::move(sram));
  return attach_save_file(cart, config, contents, size, error);
}

bool add_flash_save(Cartridge& cart, const CartConfig& config, const LogSink& log, std::string& error) {
  const FlashDeviceInfo* info = find_flash_device(config.save.manufacturer, config.save.device);
  // The save bus is 8 bits wide, so a chip that is in the table but has a wider bus is refused
  // like an unknown one.
  if (!info || info->bus_bytes != 1) {
    error = "--save " + config.save.text + ": no such flash save chip";
    return false;
  }
  auto chip = std::make_unique<FlashSaveDevice>(*info, cart.clock(), log);
  uint8_t* contents = chip->contents();
  cart.set_save(std::move(chip));
  return attach_save_file(cart, config, contents, info->chip_bytes, error);
}

bool add_eeprom(Cartridge& cart, const CartConfig& config, uint32_t size, const LogSink& log, std::string& error) {
  auto eeprom = std::make_unique<SerialEeprom>(size, cart.clock(), log);
  uint8_t* contents = eeprom->contents();
  // The EEPROM has its own slot, apart from set_save, because it answers in the ROM space and not
  // in the save window.
  cart.set_eeprom(std::move(eeprom));
  return attach_save_file(cart, config, contents, size, error);
}

bool add_large_flash_save(Cartridge& cart, const CartConfig& config, const LogSink& log, std::string& error) {
  // A ROM that ends exactly at the offset is accepted, as ranges exclude their end; a 32 MB ROM
  // would cover the save and is refused.
  if (cart.rom_extent() > LARGE_FLASH_SAVE_OFFSET) {
    error = "--save flash8m: the ROM (" + std::to_string(cart.rom_extent() >> 20) +
            " MB) must end below the large flash save at 31 MB";
    return false;
  }
  PlacedFlashRom placed = build_large_flash_save(cart.clock(), log);
  uint32_t size = placed.device->size();
  // Although it holds a save, this chip is a ROM-space device, so it counts in rom_extent() from
  // here on.
  RomSpaceDevice* dev = cart.add_rom_device(placed.offset, size, std::move(placed.device), &error);
  if (!dev) return false;
  return attach_save_file(cart, config, dev->contents(), size, error);
}

}  // namespace

std::unique_ptr<Cartridge> build_cartridge(const CartConfig& config, std::string& error, LogSink log) {
  auto cart = std::make_unique<Cartridge>();
  cart->set_log(log);

  // Must come before the save switch: add_banked_sram refuses to build when no mapper is fitted
  // yet.
  if (config.mapper) cart->set_mapper(std::make_unique<CartMapper>(log));

  switch (config.rom.choice) {
    case RomChoice::NONE:
      break;
    case RomChoice::MASK:
      if (!add_mask_rom(*cart, config, log, error)) return nullptr;
      break;
    // Whatever is neither NONE nor MASK is taken as a flash kind, so a new RomChoice value lands
    // here unless it gets its own case.
    default:
      if (!add_flash_rom(*cart, config, log, error)) return nullptr;
      break;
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
    case SaveChoice::SRAM256K:
      // 256 KB makes four banks of 64 KB, so bank numbers are masked with 3; the 1 MB part below
      // has sixteen and a mask of 15.
      if (!add_banked_sram(*cart, config, 256u << 10, error)) return nullptr;
      break;
    case SaveChoice::SRAM1M:
      if (!add_banked_sram(*cart, config, 1u << 20, error)) return nullptr;
      break;
    case SaveChoice::FLASH:
      if (!add_flash_save(*cart, config, log, error)) return nullptr;
      break;
    case SaveChoice::EEPROM512:
      if (!add_eeprom(*cart, config, 512, log, error)) return nullptr;
      break;
    case SaveChoice::EEPROM8K:
      if (!add_eeprom(*cart, config, 8192, log, error)) return nullptr;
      break;
    case SaveChoice::FLASH8M:
      if (!add_large_flash_save(*cart, config, log, error)) return nullptr;
      break;
  }

  cart->set_description("rom " + config.rom.text + (config.mapper ? " with mapper" : "") + ", save " +
                        config.save.text);
  return cart;
}

}  // namespace tethrasim
