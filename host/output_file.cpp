#include "output_file.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <utility>

#include "platform/file_calls.h"

namespace slotio {

namespace {

// The temporary path for remove_output_in_progress(): a fixed buffer, since an
// interrupt handler may not allocate, and a flag set only while the buffer
// holds the path of a file that may exist.
constexpr std::size_t PENDING_PATH_BYTES = 4096;
char pending_path[PENDING_PATH_BYTES];
volatile std::sig_atomic_t pending = 0;

// A running slotio may hold a name; the next number is tried.
constexpr int TEMPORARY_NAME_TRIES = 100;

std::string temporary_name(const std::string& name, int attempt) {
  return name + ".slotio-tmp" + (attempt == 0 ? "" : std::to_string(attempt));
}

void set_pending(const std::string& path) {
  std::memcpy(pending_path, path.c_str(), path.size() + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  pending = 1;
}

void clear_pending() {
  pending = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace

OutputFile::OutputFile(OutputFile&& other) noexcept
    : stream_(std::exchange(other.stream_, nullptr)),
      name_(std::move(other.name_)),
      temporary_path_(std::move(other.temporary_path_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    abandon();
    stream_ = std::exchange(other.stream_, nullptr);
    name_ = std::move(other.name_);
    temporary_path_ = std::move(other.temporary_path_);
  }
  return *this;
}

bool OutputFile::open(const std::string& named) {
  if (pending != 0 || is_open()) return false;
  if (is_directory(named.c_str())) return false;
  // Nothing could take the place of a device or a pipe.
  if (path_kind(named.c_str()) == PathKind::OTHER) return open_in_place(named);
  // Replacing a symbolic link would leave the file it points to as it was.
  const std::string name = written_path(named);
  // The rename needs only the directory's permission: a file its owner made
  // read-only would be replaced where opening it for writing is refused.
  if (!may_write_over(name.c_str())) return false;
  for (int attempt = 0; attempt < TEMPORARY_NAME_TRIES; ++attempt)
    remove_unheld_file(temporary_name(name, attempt).c_str());
  CreateFailure failure = CreateFailure::NONE;
  for (int attempt = 0; attempt < TEMPORARY_NAME_TRIES; ++attempt) {
    const std::string path = temporary_name(name, attempt);
    if (path.size() >= PENDING_PATH_BYTES) return false;
    const InterruptsHeld held;  // until the file is registered for removal
    stream_ = create_held_file(path.c_str(), failure);
    if (stream_ != nullptr) {
      // Registered only once it is ours: registered before, an interrupt
      // could remove a file of that name that was there already. Interrupts
      // wait until it is registered.
      set_pending(path);
      take_permissions_of(name.c_str(), stream_);
      name_ = name;
      temporary_path_ = path;
      return true;
    }
    if (failure != CreateFailure::EXISTS) break;
  }
  // Only where the directory refuses a new file: a full disk or any other
  // failure would fail the data written in place too, with the user's file
  // already emptied.
  return failure == CreateFailure::NOT_PERMITTED && open_in_place(name);
}

bool OutputFile::open_in_place(const std::string& name) {
  stream_ = std::fopen(name.c_str(), "wb");
  if (stream_ == nullptr) return false;
  name_ = name;
  temporary_path_.clear();
  return true;
}

bool OutputFile::commit() {
  if (!is_open()) return false;
  const bool in_place_file = in_place();
  const bool written = std::ferror(stream_) == 0;
  const bool closed = std::fclose(stream_) == 0;
  stream_ = nullptr;
  if (in_place_file) return written && closed;
  // Cleared only once the rename is done: an interrupt in between removes a
  // path that no longer exists, which does no harm.
  const bool replaced = written && closed && replace_file(temporary_path_.c_str(), name_.c_str());
  if (!replaced) remove_file(temporary_path_.c_str());
  clear_pending();
  return replaced;
}

void OutputFile::abandon() {
  if (!is_open()) return;
  const bool in_place_file = in_place();
  std::fclose(stream_);
  stream_ = nullptr;
  if (in_place_file) return;
  remove_file(temporary_path_.c_str());
  clear_pending();
}

void remove_output_in_progress() {
  if (pending != 0) remove_file(pending_path);
}

}  // namespace slotio
