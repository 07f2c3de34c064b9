// What the host tests share about a run's start: the banner every run prints
// first, and a monitor that an earlier run left resident, as the scripted
// cable plays it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "scripted_cable.h"

// DONE_WORD: in the resident register it says the monitor is resident; as a
// command's reply it says the command succeeded.
constexpr std::uint32_t DONE = 0x454E4F44;
const std::string BANNER = "*********** TETHRA USB CONSOLE TOOL Ver 3.541 ************\n";
// DONE_WORD into the resident register: the last exchange of a run that ended
// with the monitor in step.
const std::string RESIDENT_WRITE = "msg 03 81 44 4F 4E 45";
// The bring-up's last exchange before the operation: CMD_CART_FLAGS, then the
// read of its reply.
const std::string CART_FLAGS_RECORD = "msg 00 04 21 00 FF FF 00 00 00 00 00 00 00 00 00 00 00 00";

// The cartridge that the resident monitor found when it was uploaded: its
// identification registers and its cartridge flags.
struct ResidentCartridge {
  std::uint32_t save_type = 0;
  std::uint32_t rom_kind = 0;
  std::uint32_t rom_size = 0;
  std::uint32_t block_size = 0;
  std::uint32_t cart_flags = 0;
};

inline void script_resident_monitor(ScriptedCable& cable, const ResidentCartridge& cart) {
  cable.registers[1] = DONE;
  cable.registers[3] = cart.save_type;
  cable.registers[4] = cart.rom_kind;
  cable.registers[5] = cart.rom_size;
  cable.registers[6] = cart.block_size;
  cable.command_replies[0xFFFF0021] = {cart.cart_flags};
}

// The exchanges of the operation: everything after the bring-up, up to the
// DONE_WORD written back at the end.
inline std::vector<std::string> operation_log(const ScriptedCable& cable) {
  std::vector<std::string> log = cable.log_between(CART_FLAGS_RECORD, "");
  log.erase(log.begin(), log.begin() + std::min<std::size_t>(3, log.size()));  // the record, read message, reply
  if (log.size() >= 2 && log[log.size() - 2] == RESIDENT_WRITE) log.resize(log.size() - 2);
  return log;
}
