#include "host_io_service.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>

#include "cable_primitives.h"
#include "host_files.h"
#include "pause.h"
#include "run_end.h"
#include "target_wait.h"
#include "tethra_protocol.h"
#include "transfer_buffer.h"

namespace slotio {

using namespace tethra;

namespace {

// In REG_RESIDENT while the loaded program runs: never DONE_WORD, so the next
// operation uploads the monitor again.
constexpr std::uint32_t PROGRAM_RUNNING_MARK = 0x4E555250;  // "PRUN"

// Written into REG_RESIDENT and read back to find whether the cable's replies
// still answer what was asked.
constexpr std::uint32_t IN_STEP_MARK = 0x50455453;  // "STEP"

constexpr const char* LINK_OUT_OF_STEP =
    "\nError: the link to the target is out of step: the cable's replies do not answer what was asked, "
    "and the program may still be running.\n";

// Asked before the service ends on what a status read said: a word too many
// in pipe 1 (stray bytes on the cable) puts every reply behind, so that a
// status read brings an older word, which may show the program gone. With
// the link in step the mark reads back; behind, the read brings the write's
// acknowledgement or an older word. REG_RESIDENT then holds `keep`, or 0 when
// the link is out of step, so that the next run starts afresh.
bool link_in_step(Transport& cable, std::uint32_t keep) {
  const bool in_step = resident_register_echoes(cable, IN_STEP_MARK);
  cable_write_reg(cable, REG_RESIDENT, in_step ? keep : 0);
  return in_step;
}

// REG_RESIDENT should hold the mark: it does not when the cable cleared it
// (the target started anew) or when the read brought an older word (the link
// is behind). The mark's read-back tells the two apart.
void end_run_unless_marked(Transport& cable) {
  if (cable_read_reg(cable, REG_RESIDENT) == PROGRAM_RUNNING_MARK) return;
  if (!link_in_step(cable, 0)) end_run(LINK_OUT_OF_STEP);
  end_run(TARGET_RESTARTED);
}

constexpr std::uint32_t FAILED = 0xFFFFFFFF;  // -1, the only error answer
constexpr int CONSOLE_OUT = 1;
constexpr int CONSOLE_ERROR = 2;
constexpr std::uint32_t TRANSFER_WORDS = TRANSFER_BUFFER_SIZE / 4;

class HostIoService {
 public:
  HostIoService(Transport& cable, std::ostream& out, FileReach reach) : cable_(cable), out_(out), reach_(reach) {
    std::fill_n(files_, HOST_IO_MAX_FILES, -1);
  }
  ~HostIoService() {
    for (int& file : files_) {
      if (file >= 0) host_file_close(file);
    }
  }
  HostIoService(const HostIoService&) = delete;
  HostIoService& operator=(const HostIoService&) = delete;

  // From here REG_RESIDENT holds PROGRAM_RUNNING_MARK, and every request is
  // confirmed in step before it is carried out.
  void mark_is_in_place() { mark_in_place_ = true; }

  void serve(std::uint32_t request) {
    switch (request) {
      case REQ_PRINT:
        print_text();
        break;
      case REQ_OPEN:
        open_file();
        break;
      case REQ_CLOSE: {
        const auto descriptor = static_cast<std::int32_t>(cable_read_word(cable_));
        confirm_in_step();
        close_file(descriptor);
        break;
      }
      case REQ_READ:
        read_file();
        break;
      case REQ_WRITE:
        write_file();
        break;
      case REQ_SEEK:
        seek_file();
        break;
      default:
        // REQ_NOP, the idle word of the target's port, and any word that is
        // no request: dropped, and what follows is read as the next request.
        break;
    }
  }

 private:
  // A stray word in pipe 1 (stray bytes on the cable) puts every later reply
  // one behind: the words of a request are then read one word late, and the
  // data of a write would go shifted into the user's file. The protocol has
  // no word that could show it, so the cable is asked, after a request's
  // words and before the PC acts on them: in step, REG_RESIDENT reads back
  // the mark; behind, the read brings the request's last word instead. A
  // register that lost the mark with the replies in step is a restart.
  void confirm_in_step() {
    if (mark_in_place_) end_run_unless_marked(cable_);
  }

  // The slot holding `descriptor`; -1 finds a free one.
  int* slot_of(std::int32_t descriptor) {
    for (int& file : files_) {
      if (file == descriptor) return &file;
    }
    return nullptr;
  }
  bool opened_here(std::int32_t descriptor) { return descriptor >= 0 && slot_of(descriptor) != nullptr; }
  bool is_console(std::int32_t descriptor) const { return descriptor == CONSOLE_OUT || descriptor == CONSOLE_ERROR; }

  // A run of `words` words into the transfer buffer, 1 MB at a time; `take`
  // gets each piece. Every word the program sends is read, however many.
  template <typename Take>
  void read_words_in_pieces(std::uint32_t words, Take take) {
    do {
      const std::uint32_t piece = std::min(words, TRANSFER_WORDS);
      cable_read_words(cable_, transfer_buffer, piece);
      take(std::size_t{piece} * 4);
      words -= piece;
    } while (words > 0);
  }

  // The text goes out up to its first zero byte, however long it is.
  void print_text() {
    const std::uint32_t words = cable_read_word(cable_);
    bool ended = false;
    read_words_in_pieces(words, [&](std::size_t bytes) {
      confirm_in_step();
      if (ended) return;
      const auto* text = reinterpret_cast<const char*>(transfer_buffer);
      const void* zero = std::memchr(text, '\0', bytes);
      const std::size_t length =
          zero == nullptr ? bytes : static_cast<std::size_t>(static_cast<const char*>(zero) - text);
      out_.write(text, static_cast<std::streamsize>(length));
      ended = zero != nullptr;
    });
    out_.flush();
  }

  // A path with no zero byte within the text buffer is refused: cutting it
  // would open another file than the one the program named.
  void open_file() {
    const std::uint32_t words = cable_read_word(cable_);
    char path[HOST_IO_TEXT_BYTES];
    std::size_t kept = 0;
    read_words_in_pieces(words, [&](std::size_t bytes) {
      const std::size_t take = std::min(bytes, sizeof path - kept);
      std::memcpy(path + kept, transfer_buffer, take);
      kept += take;
    });
    const std::uint32_t flags = cable_read_word(cable_);
    confirm_in_step();
    if (std::memchr(path, '\0', kept) == nullptr) {
      cable_write_word(cable_, FAILED);
      return;
    }
    convert_target_path(path, HOST_PATH_SEPARATOR);
    cable_write_word(cable_, static_cast<std::uint32_t>(open_and_keep(path, host_open_mode(flags))));
  }

  int open_and_keep(const char* path, const HostOpenMode& mode) {
    int* free_slot = slot_of(-1);
    if (free_slot == nullptr) return -1;
    const int descriptor = host_file_open(path, mode, reach_);
    if (descriptor >= 0) *free_slot = descriptor;
    return descriptor;
  }

  void close_file(std::int32_t descriptor) {
    if (!opened_here(descriptor)) return;
    int* slot = slot_of(descriptor);
    host_file_close(*slot);
    *slot = -1;
  }

  void read_file() {
    const auto descriptor = static_cast<std::int32_t>(cable_read_word(cable_));
    const std::uint32_t count = cable_read_word(cable_);
    confirm_in_step();
    long long got = -1;
    if (opened_here(descriptor)) {
      got = host_file_read(descriptor, transfer_buffer, std::min<std::size_t>(count, TRANSFER_BUFFER_SIZE));
    }
    const auto answer = got < 0 ? FAILED : static_cast<std::uint32_t>(got);
    // The rest of the last word carries no earlier data.
    if (got >= 0) std::memset(transfer_buffer + got, 0, std::size_t{word_count(answer)} * 4 - answer);
    cable_write_word(cable_, answer);
    cable_write_words(cable_, transfer_buffer, word_count(answer));
  }

  // A count above 1 MB is taken 1 MB at a time: every word is read, and the
  // file gets all of it.
  void write_file() {
    const auto descriptor = static_cast<std::int32_t>(cable_read_word(cable_));
    std::uint32_t left = cable_read_word(cable_);
    const bool known = opened_here(descriptor);
    read_words_in_pieces(word_count(left), [&](std::size_t bytes) {
      confirm_in_step();
      // A count of 0xFFFFFFFD or more moves no word: never more than came.
      const std::size_t n = std::min<std::size_t>(left, bytes);
      left -= static_cast<std::uint32_t>(n);
      if (known) {
        write_all(descriptor, n);
      } else if (is_console(descriptor)) {
        std::ostream& console = descriptor == CONSOLE_OUT ? out_ : std::cerr;
        console.write(reinterpret_cast<const char*>(transfer_buffer), static_cast<std::streamsize>(n));
        console.flush();
      }
    });
  }

  void write_all(int descriptor, std::size_t n) {
    for (std::size_t done = 0; done < n;) {
      const long long put = host_file_write(descriptor, transfer_buffer + done, n - done);
      if (put <= 0) return;  // a write has no answer: the failure is not reported
      done += static_cast<std::size_t>(put);
    }
  }

  void seek_file() {
    const auto descriptor = static_cast<std::int32_t>(cable_read_word(cable_));
    const auto offset = static_cast<std::int32_t>(cable_read_word(cable_));
    const std::uint32_t origin = cable_read_word(cable_);
    confirm_in_step();
    long long position = -1;
    if (opened_here(descriptor)) position = host_file_seek(descriptor, offset, origin);
    cable_write_word(cable_, position < 0 ? FAILED : static_cast<std::uint32_t>(position));
  }

  Transport& cable_;
  std::ostream& out_;
  const FileReach reach_;
  int files_[HOST_IO_MAX_FILES];  // the descriptors opened in this run; -1 free
  bool mark_in_place_ = false;
};

}  // namespace

void serve_host_io(Transport& cable, bool stay, std::ostream& out, FileReach reach) {
  HostIoService service(cable, out, reach);
  bool marked = false;
  for (;;) {
    const std::uint32_t status = cable_read_reg(cable, REG_STATUS);
    // The cable clears REG_RESIDENT whenever the target starts anew. A mark
    // put there once the program runs tells a program that ended (the mark
    // stays) from one cut off by a restart (the mark is gone).
    if (!marked && !target_restarted(status)) {
      cable_write_reg(cable, REG_RESIDENT, PROGRAM_RUNNING_MARK);
      set_resident_value_during_run(PROGRAM_RUNNING_MARK);
      marked = true;
      // With stay the service goes on for a program uploaded again, and the
      // mark need not stay.
      if (!stay) service.mark_is_in_place();
    } else if (!stay && marked && target_restarted(status)) {
      end_run_unless_marked(cable);
    }
    if (stay) {
      sleep_ms(50);
    } else if ((status & STATUS_ALIVE) == 0) {
      // The mark has done its work; the register says nothing of a program.
      // Its read-back showed the replies in step. Without the mark, a first
      // status that shows no program may be an older word: the link is
      // looked at before the run ends as a success.
      if (marked) {
        cable_write_reg(cable, REG_RESIDENT, 0);
      } else if (!link_in_step(cable, cable_read_reg(cable, REG_RESIDENT))) {
        end_run(LINK_OUT_OF_STEP);
      }
      return;
    }
    if ((status & STATUS_HOLD) != 0) {
      sleep_ms(100);
      continue;
    }
    service.serve(cable_read_word(cable));
  }
}

void run_program_load(Transport& cable, RunContext& run, std::ostream& out) {
  serve_host_io(cable, run.stay, out, program_file_reach());
}

}  // namespace slotio
