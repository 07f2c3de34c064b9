// Device contents kept in files: loaded (or created erased) when the cartridge
// is built, written back whole through a temporary file and a rename.
//
// The file written back is the one the user named: a symbolic link is
// followed to the file it names, which is replaced in its own directory with
// its mode kept, so the link stays a link.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tethrasim {

// Fills `parts` from `path`. A missing file is created from what `parts` hold
// now (the erased contents). A file whose size is not the parts' total, or
// that is no regular file, is refused; so is one that is `written_back` when
// its directory does not take a new file (the write-back could never succeed).
bool load_contents_file(const std::string& path, const std::vector<std::span<uint8_t>>& parts,
                        const std::string& device, bool written_back, std::string& error);

// Writes `parts` to `path`, never leaving it half-written.
bool write_contents_file(const std::string& path, const std::vector<std::span<uint8_t>>& parts, std::string& error);

// write_contents_file, and when that fails the contents are not dropped: they
// go to `path`.unsaved beside it, or failing that to `fallback_dir`, and
// `error` names where they are.
bool save_contents_file(const std::string& path, const std::vector<std::span<uint8_t>>& parts,
                        const std::string& fallback_dir, std::string& error);

// The file a write to `path` reaches: symbolic links followed, even to a file
// that does not exist yet.
std::string contents_file_target(const std::string& path);

}  // namespace tethrasim
