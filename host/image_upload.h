// The boot upload: the cable, waiting to boot the target, takes a size word
// and then the image, places it at 0x02000000 and starts it.
#pragma once

#include <cstdint>

#include "transport.h"

namespace slotio {

// Sends `size` bytes from `image` as (size + 3) / 4 words, with the waits the
// cable needs between the steps. `image` must hold the whole last word. An
// image of more than 65,535 words goes as several write messages of at most
// 65,535 words, each with its data, one after the other.
void upload_image(Transport& cable, const std::uint8_t* image, std::uint32_t size);

}  // namespace slotio
