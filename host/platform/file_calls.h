// The file-system calls that the C library's streams do not offer portably:
// creating a file only if it is new and holding it, removing the files that
// no run holds, renaming over an existing file, and removing a file from an
// interrupt handler.
#pragma once

#include <csignal>
#include <cstdio>
#include <string>

namespace slotio {

// Why create_held_file() made no file.
enum class CreateFailure {
  NONE,
  EXISTS,         // something of that name is there already
  NOT_PERMITTED,  // the directory takes no new file from this process
  OTHER,          // anything else: no such directory, no space, ...
};

// Creates `path` for binary writing, failing when anything of that name is
// there already. The file is held for as long as its
// stream is open, so that remove_unheld_file() in another run leaves it
// alone: on POSIX by an advisory lock (flock), taken before the file has its
// name where the system offers unnamed files (O_TMPFILE), else right after
// its creation; on Windows by the open handle, which is shared for reading and
// deletion only (so that remove_file() works while the stream is open).
std::FILE* create_held_file(const char* path, CreateFailure& failure);

// Removes the regular file at `path` when no process holds it as
// create_held_file() does: the leftover of a run that was killed. Nothing
// when it is held, missing or no regular file.
void remove_unheld_file(const char* path);

// True when `path` names a directory (through a symbolic link too).
bool is_directory(const char* path);

// The file that writing to `path` reaches: the file a symbolic link points to
// (POSIX), so that the link stays; else `path` itself, also for a link that
// points nowhere.
std::string written_path(const std::string& path);

// False when a file is at `path` and may not be written by this process, so
// that opening it for writing would fail; true when it may, or is not there.
bool may_write_over(const char* path);

// Gives the file open in `stream` the permission bits of the file at `path`,
// when there is one, as truncating that file in place would have kept them.
// Nothing on Windows, where a replaced file's attributes do not carry over.
void take_permissions_of(const char* path, std::FILE* stream);

// Renames `from` over `to`, replacing `to` when it exists. False on failure,
// with both files as they were.
bool replace_file(const char* from, const char* to);

// What a path names: nothing, a regular file, or something else (a
// directory, a fifo, a device), which no operation reads or replaces: opening
// a fifo with no writer would wait for ever, and replacing a device would
// put a file in its place.
enum class PathKind { MISSING, REGULAR, OTHER };
PathKind path_kind(const char* path);

#ifndef _WIN32
// The signals that end a run through the interrupt handler: Ctrl+C, a kill, a
// closed terminal, and the two that a write can raise (a closed pipe, the
// file size limit), which would otherwise end the run with its temporary
// file left behind and the monitor taken for resident.
inline constexpr int INTERRUPT_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};
#endif

// While one lives, the interrupt signals wait (POSIX; nothing on Windows):
// for the steps that must not be cut apart, such as creating a temporary
// file and registering it for removal.
class InterruptsHeld {
 public:
  InterruptsHeld();
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

 private:
  unsigned long long saved_[16];  // the signal mask before (sigset_t's room on Linux)
};

// Async-signal-safe (unlink on POSIX, DeleteFileA on Windows, where console
// control handlers run on a thread of their own). A missing file is no error.
void remove_file(const char* path);

}  // namespace slotio
