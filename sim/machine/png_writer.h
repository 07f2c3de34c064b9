// Writes 0xRRGGBB pixels as an 8-bit RGB PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tethrasim {

bool write_png(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height, std::string& error);

}  // namespace tethrasim
