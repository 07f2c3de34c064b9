// The file-system calls that the C library's streams do not offer portably:
// creating a file only if it is new, renaming over an existing file, and
// removing a file from an interrupt handler.
#pragma once

#include <cstdio>

namespace slotio {

// Creates `path` for binary writing, failing when anything of that name is
// there already (then `exists` is true). On Windows the file is shared for
// deletion, so that remove_file() works while the stream is still open.
std::FILE* create_new_file(const char* path, bool& exists);

// Renames `from` over `to`, replacing `to` when it exists. False on failure,
// with both files as they were.
bool replace_file(const char* from, const char* to);

// Async-signal-safe (unlink on POSIX, DeleteFileA on Windows, where console
// control handlers run on a thread of their own). A missing file is no error.
void remove_file(const char* path);

}  // namespace slotio
