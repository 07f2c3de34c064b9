// The three named pipes "if000pipe000" to "if000pipe002" that slotio.exe
// opens under the device path, and the relay of one run of slotio.exe
// between them and the cable socket.
//
// A named pipe shows the bridge what the tool writes, but not that the tool
// waits in a read, nor for how many bytes. The bridge therefore reads every
// message on pipe 0 and answers with what the cable's contract says the tool
// reads next: 4n bytes after a MSG_READ of n words, 4 bytes after a register
// message, and, after a read of the sync register that did not answer
// SYNC_WORD, one more word at a time until SYNC_WORD comes, which is how the
// tool's resynchronisation drops stale words without a message.
//
// As on the cable, replies wait in pipe 1 until the tool reads them, while
// pipe 0 takes the next messages: a tool may send two messages before it
// reads their replies. A run that goes without reading them (it reopens the
// cable after a read it gave up) leaves them there for the reads after it.
// Pipe 2 takes a write's data at the pace at which the cable takes it: the
// tool's write completes only once the cable has taken all of it but its last
// word.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace bridge {

class RelaySocket;

class CablePipes {
 public:
  // `short_reads`: write every reply of two or more bytes in two halves, the
  // second only once the tool has read the first, so that every ReadFile of
  // the tool comes back short, as a USB driver may end a transfer early.
  explicit CablePipes(bool short_reads) : short_reads_(short_reads) {}
  ~CablePipes();
  CablePipes(const CablePipes&) = delete;
  CablePipes& operator=(const CablePipes&) = delete;

  bool create(std::string& error);

  // Waits for slotio.exe to open the pipes, connects to the cable and relays
  // until the run ends or the cable goes away, then drops the run's handles
  // so that whatever the tool does next on them fails.
  void serve_one_run(std::uint16_t port);

 private:
  enum class Transfer { DONE, PIPE_FAILED, CABLE_CLOSED };
  // One overlapped transfer of the session with an event of its own.
  struct Posted {
    OVERLAPPED overlapped{};
    bool pending = false;
  };
  // A read of what the tool writes to `pipe`, ended when the cable closes or the tool goes.
  Transfer read_pipe(int pipe, void* data, DWORD n, DWORD& moved, HANDLE cable_closed);
  bool create_instances(HANDLE (&set)[3], bool first, std::string& error);
  bool connect(int pipe);
  bool client_gone();
  void relay(RelaySocket& cable);
  bool post(Posted& posted, int pipe, bool write, void* data, DWORD n);
  bool finish(Posted& posted, int pipe, DWORD& moved);
  // Cancels the transfer if it is pending; the bytes it moved.
  DWORD abandon(Posted& posted, int pipe);
  void keep_unread_replies(DWORD front_moved);
  bool post_next_reply();
  bool serve_message(RelaySocket& cable, const std::uint8_t* message, DWORD n);
  bool serve_reply(RelaySocket& cable, std::uint32_t bytes, std::uint32_t* first_word = nullptr);
  bool pass_data(RelaySocket& cable, std::uint32_t bytes);
  bool read_data(std::uint8_t* at, DWORD n, HANDLE cable_closed);

  bool short_reads_;
  HANDLE pipes_[3] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
  HANDLE done_ = nullptr;                          // the event of a pipe-2 read or a connect
  Posted message_read_;                            // the read of the next message on pipe 0
  Posted reply_write_;                             // the write of the first reply waiting for pipe 1
  std::deque<std::vector<std::uint8_t>> replies_;  // in the order the tool reads them
  // Reply bytes a run left unread: they stay in the cable's pipe 1, and the
  // next run reads them first.
  std::vector<std::uint8_t> unread_;
  std::vector<std::uint8_t> data_;  // one MSG_WRITE's data
};

}  // namespace bridge
