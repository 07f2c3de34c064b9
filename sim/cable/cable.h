// The cable: the host's three pipes on one side, the target's serial port on
// the other. It keeps 128 registers for its whole life, holds pipe-1 bytes
// until someone reads them, moves words only when the target has armed a
// transfer and there is work for it, and boots the target after a
// resynchronisation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "byte_fifo.h"
#include "cable_message.h"
#include "link_noise.h"
#include "machine/target_port.h"

namespace tethrasim {

class Cable : public SerialClockSource {
 public:
  using LogSink = std::function<void(const std::string&)>;

  // What the cable shifts into the target while it captures a word: the line
  // idles high, so the target receives all ones.
  static constexpr uint32_t CAPTURE_FILL_WORD = 0xFFFFFFFF;
  // What a register write is answered with.
  static constexpr uint32_t REGISTER_WRITE_ACK = 0;
  // The largest image the boot takes: the 256 KB RAM at 0x02000000.
  static constexpr uint32_t BOOT_IMAGE_MAX = 262144;
  // The cable's buffers are finite, as a real cable's are. Past these bounds
  // it takes nothing more from the host until the target or the host has
  // made room: pipe-1 bytes nobody has read (the target's words wait while
  // pipe 1 is full), pending target work, and pipe-2 bytes not yet delivered.
  static constexpr std::size_t PIPE1_LIMIT = std::size_t{1} << 20;
  static constexpr std::size_t WORK_LIMIT = 4096;
  static constexpr std::size_t PIPE2_LIMIT = std::size_t{64} << 10;
  // What pipe 1 keeps for the next host once a host has gone: the oldest
  // bytes beyond this are lost. (It is far more than any run leaves behind,
  // and within what the host's resynchronisation drops.)
  static constexpr std::size_t PIPE1_KEPT = std::size_t{64} << 10;

  Cable(TargetPort& target, LogSink log = {});
  ~Cable() override;
  Cable(const Cable&) = delete;
  Cable& operator=(const Cable&) = delete;

  // Pipe 0: one whole message. False when it is malformed: it is logged and
  // dropped, and the caller should end the connection that sent it, whose
  // idea of the pipes can no longer be trusted.
  bool write_message(const uint8_t* bytes, std::size_t n);
  // False while a message could grow a buffer past its bound: the caller
  // holds the message back until the target or the host has made room.
  bool can_take_message() const;
  // Pipe 2: data for the MSG_WRITEs announced before; bytes no MSG_WRITE
  // announced are logged and dropped. Returns how many bytes it took: fewer
  // than n while the bytes for the target fill PIPE2_LIMIT.
  std::size_t write_data(const uint8_t* bytes, std::size_t n);

  // The host's handle has closed. As a USB driver aborts the transfers of a
  // closed handle, the cable abandons what that host left unfinished: the
  // words a MSG_WRITE announced that never came, and the words of a MSG_READ
  // not yet captured. Command records and bytes already in pipe 1 stay (up to
  // PIPE1_KEPT, so a flood of unread replies cannot shut the next host out).
  // The registers keep what they hold: the cable knows nothing of what the
  // host meant by them. True when anything was cut.
  bool abandon_host_work();

  // Pipe 1.
  std::size_t pipe1_size() const { return pipe1_.size(); }
  std::size_t read_pipe1(uint8_t* out, std::size_t n) { return pipe1_.take(out, n); }
  // Fault injection: bytes nobody asked for.
  void inject_pipe1(const uint8_t* bytes, std::size_t n) { pipe1_.push(bytes, n); }
  // Fault injection: damage to the words crossing the serial link.
  LinkNoise& link_noise() { return noise_; }

  // REG_STATUS is computed; the others hold what was written.
  uint32_t read_register(uint8_t index);
  void write_register(uint8_t index, uint32_t value);

  // True when the head of the target work can be done by the next transfer.
  bool has_target_work() const;
  // True while words the host wrote to pipe 2 wait to be delivered.
  bool holds_host_data() const { return !write_bytes_.empty(); }
  // Clocks an armed transfer if there is work for it, and notices a target
  // that started anew. Call after the target ran and after new work arrived.
  void service();

  // The machine calls this the moment the target arms a transfer.
  bool clock_now(uint32_t out, uint32_t& in) override;

  // Counters for tests and status.
  uint64_t words_delivered() const { return words_delivered_; }
  uint64_t words_captured() const { return words_captured_; }
  std::size_t pending_work_items() const { return work_.size(); }
  bool boot_pending() const { return boot_phase_ != BootPhase::NONE; }

 private:
  struct TargetWork {
    enum class Kind { COMMAND, WRITE, READ } kind;
    uint32_t words[4];  // COMMAND's record
    uint32_t total;     // words in the item
    uint32_t done;      // delivered or captured so far
    uint32_t arrived;   // WRITE: words that came on pipe 2 (they wait in write_bytes_)
  };
  // Each MSG_WRITE claims the next 4n bytes of pipe 2, in message order.
  struct Pipe2Claim {
    bool boot;
    uint32_t remaining;
  };
  enum class BootPhase { NONE, WANT_SIZE, WANT_IMAGE };

  void note(const std::string& line) const;
  void watch_target_start();
  void resynchronise();
  void drop_target_work();
  void take_data_word(uint32_t word);
  void take_boot_word(uint32_t word);
  // The word the head item shifts into the target, as the link delivers it.
  uint32_t head_in_word();
  void finish_head_work(uint32_t out);
  TargetWork* first_unfilled_write();

  TargetPort& target_;
  LogSink log_;
  uint32_t registers_[128] = {};
  ByteFifo pipe1_;
  LinkNoise noise_;
  std::deque<TargetWork> work_;
  ByteFifo write_bytes_;  // MSG_WRITE data not yet delivered, in message order
  std::deque<Pipe2Claim> claims_;
  uint8_t partial_[4] = {};
  std::size_t partial_size_ = 0;

  BootPhase boot_phase_ = BootPhase::NONE;
  uint32_t boot_size_ = 0;
  uint64_t boot_words_wanted_ = 0;
  uint64_t boot_words_got_ = 0;
  bool boot_refused_ = false;
  bool logged_extra_boot_words_ = false;
  bool logged_unannounced_data_ = false;
  std::vector<uint8_t> boot_image_;

  uint64_t seen_start_count_ = 0;
  uint64_t words_delivered_ = 0;
  uint64_t words_captured_ = 0;
};

}  // namespace tethrasim
