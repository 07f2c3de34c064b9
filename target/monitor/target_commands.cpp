// CMD_LOAD_AND_RUN, CMD_RESTART_CART and CMD_CART_FLAGS: the commands that
// concern the target as a whole.
#include "command_handlers.h"
#include "firmware_restart.h"
#include "memory_map.h"
#include "monitor_variables.h"
#include "serial_link.h"

namespace target {

namespace {

inline volatile uint8_t& restart_source_flag() {
  return *reinterpret_cast<volatile uint8_t*>(RESTART_SOURCE_FLAG_ADDRESS);
}

// RAM reset flags: 0xFE resets all but the 256 KB RAM, where the program
// waits; 0xFF resets that as well.
constexpr uint32_t RESET_ALL_BUT_PROGRAM_RAM = 0xFE;
constexpr uint32_t RESET_EVERYTHING = 0xFF;

}  // namespace

extern "C" void handle_load_and_run(const CommandRecord& record) {
  // The program's byte count comes in the address word.
  serial_receive(words_for_bytes(record.address), work_buffer());
  restart_source_flag() = 1;
  firmware_restart(RESET_ALL_BUT_PROGRAM_RAM);
}

extern "C" void handle_restart_cart(const CommandRecord&) {
  restart_source_flag() = 0;
  firmware_restart(RESET_EVERYTHING);
}

extern "C" void handle_cart_flags(const CommandRecord&) { send_word(cart_flags); }

}  // namespace target
