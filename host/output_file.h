// An operation's output file, written so that the user's file is never left
// half-written: the data goes to a temporary file beside the named one (same
// directory, so the same file system), which replaces the named file only when
// the operation commits. Abandoning it, by error, by an early end of the run,
// or from an interrupt handler through remove_output_in_progress(), removes the
// temporary file and leaves the named one byte for byte as it was.
//
// Where no file can replace the named one, it is written in place instead,
// truncated and written as opening it for writing would: when it is no regular
// file (a device such as /dev/null, a fifo, a pipe behind /dev/fd/N), and when
// its directory takes no new file (no write permission there). Then an
// early end leaves what was written so far.
//
// The temporary file is held for the run's life (create_held_file); a run
// that was killed leaves its file unheld, and the next run on the same name
// removes it before it makes its own, so leftovers never pile up.
//
// One output file is open at a time in a process; its temporary path is kept
// where an interrupt handler can read it without allocating.
#pragma once

#include <cstdio>
#include <string>

namespace slotio {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { abandon(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // The moved-from one is closed; the temporary file stays the open one's.
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;

  // Creates the temporary file for `name`, or opens `name` in place (above).
  // False when neither can be done (missing directory, no permission, a
  // directory of that name, a name too long), when the named file may not
  // be written (read-only), or when another output file is open; nothing is
  // left behind then.
  bool open(const std::string& name);
  bool is_open() const { return stream_ != nullptr; }
  // Written in place: no temporary file, and temporary_path() is empty.
  bool in_place() const { return is_open() && temporary_path_.empty(); }
  // The stream to write the data to, while open.
  std::FILE* stream() const { return stream_; }
  const std::string& temporary_path() const { return temporary_path_; }

  // Closes the temporary file and renames it over the named file. False when
  // a write, the close or the rename failed: the temporary file is removed and
  // the named file is as it was. In place: closes the named file, false when
  // a write or the close failed. Either way the output file is closed.
  bool commit();
  // Closes and removes the temporary file (in place: closes the named file);
  // nothing when not open.
  void abandon();

 private:
  bool open_in_place(const std::string& name);

  std::FILE* stream_ = nullptr;
  std::string name_;
  std::string temporary_path_;
};

// Async-signal-safe: removes the temporary file of the output file that is
// open, if any, for an interrupt handler that is about to end the process.
void remove_output_in_progress();

}  // namespace slotio
