// The monitor image the tool uploads, embedded from the target build
// (monitor_image.cpp is generated from monitor.bin).
#pragma once

#include <cstddef>
#include <cstdint>

namespace slotio {

extern const std::uint8_t monitor_image[];
extern const std::size_t monitor_image_size;

}  // namespace slotio
