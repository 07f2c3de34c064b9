// Whether this build checks what it moves and writes: the CRC-32 of every
// data transfer on the link (the monitor's CMD_TRANSFER_CRC against the
// host's own), and the monitor's read-back of what it wrote to a ROM or a
// save memory. Every build that is shipped, installed or tested checks. Only
// the benchmarks' comparison build (bench/without_checks/) defines
// SLOTIO_WITHOUT_CHECKS, to measure what the checks cost; it is never
// installed, and nothing else links it.
#pragma once

namespace tethra {

#ifdef SLOTIO_WITHOUT_CHECKS
inline constexpr bool CHECKS_BUILT = false;
#else
inline constexpr bool CHECKS_BUILT = true;
#endif

}  // namespace tethra
