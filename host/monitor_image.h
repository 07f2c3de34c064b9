// The monitor image the tool uploads, embedded from the target build
// (monitor_image.cpp is generated from monitor.bin).
#pragma once

#include <cstddef>
#include <cstdint>

namespace slotio {

extern const std::uint8_t monitor_image[];
extern const std::size_t monitor_image_size;

// The monitor's code and constants (monitor_code.cpp, from
// monitor_constant.bin): what the target's fast RAM holds from
// MONITOR_CODE_ADDRESS on while this build of the monitor runs. Its variables
// follow them there and are not part of it: the monitor never writes this.
extern const std::uint8_t monitor_code[];
extern const std::size_t monitor_code_size;
inline constexpr std::uint32_t MONITOR_CODE_ADDRESS = 0x03000000;

}  // namespace slotio
