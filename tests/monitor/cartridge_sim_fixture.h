// The real monitor in the virtual hardware with a chosen cartridge, and the
// means to look at what the monitor did to it: the bus trace, the chips'
// contents, and a way to run one monitor routine on its own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "monitor_sim_fixture.h"

namespace monitor_test {

inline constexpr uint32_t CMD_IDENTIFY_CODE = 0xFFFF0001;
inline constexpr uint32_t CMD_WRITE_MEM_CODE = 0xFFFF0007;
inline constexpr uint32_t CMD_DETECT_SAVE_CODE = 0xFFFF000C;
inline constexpr uint32_t CMD_CART_FLAGS_CODE = 0xFFFF0021;

struct Identification {
  uint32_t kind, size, block;
  bool operator==(const Identification&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const Identification& id) {
  return o << "{kind " << id.kind << ", size 0x" << std::hex << id.size << ", block 0x" << id.block << std::dec << "}";
}

// The addresses of the monitor's functions, from the symbol table of its link.
inline std::map<std::string, uint32_t> monitor_symbols() {
  std::map<std::string, uint32_t> symbols;
  std::ifstream f(MONITOR_CODE_SYMBOLS);
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string address, type, name;
    if (in >> address >> type && std::getline(in >> std::ws, name))
      symbols[name] = static_cast<uint32_t>(std::stoul(address, nullptr, 16));
  }
  return symbols;
}

// Contents that no chip holds after an erase, that never repeat within a
// cartridge (so a bank switch shows other bytes) and that no detection reads as
// an identifier code.
inline uint8_t pattern_byte(uint64_t i, unsigned seed) {
  uint32_t x = static_cast<uint32_t>(i) * 0x9E3779B1u + seed * 0x7F4A7C15u;
  x ^= x >> 15;
  x *= 0x2C1B3C6Du;
  x ^= x >> 13;
  return static_cast<uint8_t>(x >> 24);
}

class CartridgeInSim : public MonitorInSim {
 protected:
  // The chips' busy periods against the data sheets' (set before start_cart).
  double time_scale = 0.01;
  // Builds the cartridge from tethra-sim's option words and uploads the monitor.
  // Call through ASSERT_NO_FATAL_FAILURE.
  void start_cart(const std::string& rom, const std::string& save, bool mapper = false,
                  const std::string& rom_file = "", const std::string& save_file = "") {
    tethrasim::SimulatorConfig config;
    config.time_scale = time_scale;
    std::string error;
    ASSERT_TRUE(tethrasim::parse_cart_config(rom, save, mapper, rom_file, save_file, config.cart, error)) << error;
    ASSERT_NO_FATAL_FAILURE(start_with(config));
  }

  uint32_t detect_save() {
    record(CMD_DETECT_SAVE_CODE);
    return reply_word();
  }
  Identification identify() {
    record(CMD_IDENTIFY_CODE);
    const auto r = reply(3);
    settle();  // the read-mode writes that follow the reply
    return r.size() == 3 ? Identification{r[0], r[1], r[2]} : Identification{0xDEAD, 0xDEAD, 0xDEAD};
  }
  uint32_t cart_flags() {
    record(CMD_CART_FLAGS_CODE);
    return reply_word();
  }
  // What the host's bring-up sends after an upload.
  void bring_up() {
    detect_save();
    identify();
  }

  tethrasim::BusTrace& trace() { return sim_->cartridge().trace(); }
  void start_trace(bool reads = false) {
    trace().clear();
    trace().keep_in_memory(true);
    trace().include_reads(reads);
  }
  std::vector<tethrasim::BusAccess> writes_to(uint32_t address) {
    std::vector<tethrasim::BusAccess> out;
    for (const auto& a : trace().accesses())
      if (a.write && a.address == address) out.push_back(a);
    return out;
  }
  std::vector<uint32_t> values_written_to(uint32_t address) {
    std::vector<uint32_t> out;
    for (const auto& a : writes_to(address)) out.push_back(a.value);
    return out;
  }

  // Runs one routine of the monitor with r0 = argument, in place of the
  // CMD_CART_FLAGS handler: the handler's first words become "ldr r0, [pc];
  // b routine; .word argument", so the routine returns into the command loop
  // and nothing is replied.
  void call_monitor(const std::string& routine, uint32_t argument) {
    static const auto symbols = monitor_symbols();
    ASSERT_TRUE(symbols.count(routine)) << routine << " is not in " << MONITOR_CODE_SYMBOLS;
    ASSERT_TRUE(symbols.count("handle_cart_flags"));
    const uint32_t handler = symbols.at("handle_cart_flags");
    const uint32_t branch = 0xEA000000u | (((symbols.at(routine) - (handler + 4) - 8) >> 2) & 0xFFFFFF);
    record(CMD_WRITE_MEM_CODE, handler, 12);
    send({0xE59F0000u, branch, argument});
    record(CMD_CART_FLAGS_CODE);
    settle();
  }

  // Target memory through CMD_READ_MEM (0xFFFF0006).
  std::vector<uint8_t> read_mem(uint32_t address, uint32_t n) {
    record(0xFFFF0006, address, n);
    std::vector<uint8_t> bytes;
    for (uint32_t w : reply((n + 3) / 4))
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    bytes.resize(n);
    return bytes;
  }

  // What one chip (or pair) holds, and where: `offset` is its first cartridge
  // byte for a ROM-space device, -1 for the save chip or EEPROM.
  struct ChipContents {
    int64_t offset;
    std::vector<uint8_t> bytes;
    bool operator==(const ChipContents&) const = default;
  };

  // Fills every ROM-space device and the save chip or EEPROM, each with its own
  // pattern; returns what they hold then.
  std::vector<ChipContents> fill_every_chip() {
    unsigned seed = 0;
    for (const auto& place : chip_places()) {
      for (uint64_t i = 0; i < place.size; ++i) place.bytes[i] = pattern_byte(i, seed);
      ++seed;
    }
    return copy_every_chip();
  }
  std::vector<ChipContents> copy_every_chip() {
    std::vector<ChipContents> out;
    for (const auto& place : chip_places())
      out.push_back({place.offset, std::vector<uint8_t>(place.bytes, place.bytes + place.size)});
    return out;
  }
  // The bytes a ROM-space device held at cartridge offset `offset`, from a copy.
  static std::vector<uint8_t> rom_bytes(const std::vector<ChipContents>& chips, uint32_t offset, uint32_t n) {
    for (const auto& c : chips)
      if (c.offset >= 0 && offset >= c.offset && offset + n <= c.offset + c.bytes.size())
        return {c.bytes.begin() + (offset - c.offset), c.bytes.begin() + (offset - c.offset) + n};
    return {};
  }

 private:
  struct Place {
    int64_t offset;
    uint8_t* bytes;
    uint32_t size;
  };
  std::vector<Place> chip_places() {
    std::vector<Place> out;
    auto& cart = sim_->cartridge();
    std::set<tethrasim::RomSpaceDevice*> seen;
    // Devices start on megabyte boundaries.
    for (uint64_t offset = 0; offset < tethrasim::CART_MAX_SIZE; offset += 0x100000) {
      auto* d = cart.rom_device_at(static_cast<uint32_t>(offset));
      if (d && seen.insert(d).second) out.push_back({static_cast<int64_t>(offset), d->contents(), d->size()});
    }
    if (cart.save()) out.push_back({-1, cart.save()->contents(), cart.save()->size()});
    if (cart.eeprom()) out.push_back({-1, cart.eeprom()->contents(), cart.eeprom()->size()});
    return out;
  }
};

}  // namespace monitor_test
