// Waiting for words from the target without waiting for ever. A read of the
// target's words that has not come within TARGET_LOOK_MS is taken back from
// the cable, and the cable's status is looked at: a target that restarted
// (switched off or reset, or a cartridge pulled) ends the run with
// TARGET_RESTARTED; a target that is only slow (a block erase takes seconds)
// is asked again for the words still owed, and the wait goes on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transport.h"

namespace slotio {

inline constexpr unsigned TARGET_LOOK_MS = 1000;
// How long a reply that the cable gives itself (a register's) may take. The
// cable answers at once, but a busy machine can hold a virtual cable's
// answer back for a second and more; only a cable gone wrong takes this long.
inline constexpr unsigned CABLE_REPLY_MS = 10000;
inline constexpr const char* TARGET_RESTARTED = "\nError: the target restarted during the operation.\n";

// What REG_RESIDENT holds while the run talks to the target: taking a read
// back borrows the register and puts this value back. 0 during an operation;
// the load-and-go service sets its own mark.
void set_resident_value_during_run(std::uint32_t value);

// Writes `value` into REG_RESIDENT and reads it back: true when the reply is
// that value, so the cable's register replies answer what was asked.
bool resident_register_echoes(Transport& cable, std::uint32_t value);

// After the read message for `words` words has been sent: reads them into
// `destination`. `ask_again` sends the read message for the words still owed.
void read_target_words(Transport& cable, std::uint8_t* destination, std::uint32_t words,
                       void (*ask_again)(Transport& cable, std::uint32_t words));

// How long the cable may take no data for the target before the write is
// given up: more than the slowest chip step the monitor may be in (a block
// erase, up to 5 s). Then the run ends, with TARGET_RESTARTED when the status
// says so.
inline constexpr unsigned TARGET_STALL_MS = 10000;

// n bytes to PIPE_OUT, the data of the write message just sent.
void write_target_data(Transport& cable, const std::uint8_t* source, std::size_t n);

// True when the cable's status says that the target no longer runs what was
// uploaded: it waits to be booted, or runs nothing.
bool target_restarted(std::uint32_t status);

}  // namespace slotio
