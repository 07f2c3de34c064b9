// Opening a file by a name that must stay within the working directory, for
// the names a loaded program sends: the name is resolved inside it, so that
// neither "..", nor an absolute name, nor a symbolic link reaches anything
// outside, whatever the directory holds and however it changes meanwhile.
#pragma once

#include <sys/types.h>

namespace slotio {

// open(2) of `path` relative to the working directory, refused (-1, errno
// EXDEV or ELOOP) when resolving it would leave the directory. Uses openat2
// with RESOLVE_BENEATH where the kernel has it; elsewhere open_beneath_by_walk.
int open_beneath(const char* path, int flags, mode_t mode);

// The same without openat2: the name is walked one directory at a time, each
// opened relative to the one before and never through a symbolic link, each
// ".." taken off the name first and never above the start. Stricter
// than openat2: a symbolic link is refused even where it would stay inside.
int open_beneath_by_walk(const char* path, int flags, mode_t mode);

// Tests turn openat2 off to exercise the walk on a kernel that has it.
void use_openat2(bool use);

}  // namespace slotio
