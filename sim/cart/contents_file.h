// Device contents kept in files: loaded (or created erased) when the cartridge
// is built, written back whole through a temporary file and a rename.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tethrasim {

// Fills `parts` from `path`. A missing file is created from what `parts` hold
// now (the erased contents). A file whose size is not the parts' total is refused.
bool load_contents_file(const std::string& path, const std::vector<std::span<uint8_t>>& parts,
                        const std::string& device, std::string& error);

// Writes `parts` to `path`, never leaving it half-written.
bool write_contents_file(const std::string& path, const std::vector<std::span<uint8_t>>& parts, std::string& error);

}  // namespace tethrasim
