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
#pragma once

#include <windows.h>

#include <cstdint>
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
  Transfer transfer(int pipe, bool write, void* data, DWORD n, DWORD& moved, HANDLE cable_closed);
  bool create_instances(HANDLE (&set)[3], bool first, std::string& error);
  bool connect(int pipe);
  bool client_gone();
  void relay(RelaySocket& cable);
  bool serve_reply(RelaySocket& cable, std::uint32_t bytes, std::uint32_t* first_word = nullptr);
  bool pass_data(RelaySocket& cable, std::uint32_t bytes);
  bool write_reply(const std::uint8_t* data, DWORD n);

  bool short_reads_;
  HANDLE pipes_[3] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
  HANDLE done_ = nullptr;           // the event of the one overlapped transfer at a time
  std::vector<std::uint8_t> data_;  // one reply or one MSG_WRITE's data
};

}  // namespace bridge
