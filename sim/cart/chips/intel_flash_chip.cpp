/*
 * Runs the Intel flash command set as a state machine: the current mode decides whether a write is
 * a command, an argument or data, and what a read answers. write() sends the second step of a
 * set-up to its handler and other codes to command(). Program and erase change the store at once
 * and then start the busy timer; until it ends, reads answer status and writes other than a status
 * request are dropped. Error bits gather in status_ until a clear-status command or power_on().
 */
#include "cart/chips/intel_flash_chip.h"

#include <algorithm>

namespace tethrasim {

namespace {
constexpr uint8_t CMD_READ_ARRAY = 0xFF;
constexpr uint8_t CMD_IDENTIFIER = 0x90;
constexpr uint8_t CMD_READ_STATUS = 0x70;
constexpr uint8_t CMD_CLEAR_STATUS = 0x50;
constexpr uint8_t CMD_WORD_PROGRAM = 0x40;
constexpr uint8_t CMD_WORD_PROGRAM_ALT = 0x10;
constexpr uint8_t CMD_BLOCK_ERASE = 0x20;
constexpr uint8_t CMD_CONFIRM = 0xD0;
constexpr uint8_t CMD_BUFFERED_PROGRAM = 0xE8;
constexpr uint8_t CMD_PAGE_PROGRAM = 0x41;
constexpr uint8_t CMD_LOCK_SETUP = 0x60;
constexpr uint8_t CMD_LOCK_SET = 0x01;
constexpr uint8_t CMD_LOCK_DOWN = 0x2F;
constexpr uint8_t CMD_LOCK_0XDC = 0xDC;
// Both bits together, 0x20 | 0x10 = 0x30, mark a bad command sequence; a refused erase or program
// sets just one of them.
constexpr uint8_t STATUS_SEQUENCE_ERROR = INTEL_STATUS_ERASE_ERROR | INTEL_STATUS_PROGRAM_ERROR;
}  // namespace

// locked_ takes its size from blocks_, so blocks_ has to stay declared before it.
IntelFlashChip::IntelFlashChip(const FlashDeviceInfo& info, WordStore store, VirtualClock& clock, LogSink log)
    : info_(info),
      store_(store),
      blocks_(info),
      timer_(clock),
      log_(info.name, std::move(log)),
      locked_(blocks_.count(), info.locks != LockBits::NONE && info.locked_at_power_up ? 1 : 0) {}

// The array is left alone, so an operation whose busy time is cut short still shows its full
// result.
void IntelFlashChip::power_on() {
  mode_ = Mode::ARRAY;
  status_ = 0;
  timer_.stop();
  loaded_.clear();
  // Non-volatile lock bits keep what they held; volatile ones come up as the family does.
  if (info_.locks == LockBits::PER_BLOCK) std::fill(locked_.begin(), locked_.end(), info_.locked_at_power_up ? 1 : 0);
}

// Ready is worked out on each call and not kept in status_. With no earlier errors, a refused
// erase of a locked block reads 0x80 | 0x20 | 0x02 = 0xA2.
uint16_t IntelFlashChip::status() { return static_cast<uint16_t>(status_ | (timer_.busy() ? 0 : INTEL_STATUS_READY)); }

// Identifier codes sit at words 0 and 1 of a block, its lock bit at word 2.
uint16_t IntelFlashChip::identifier(uint32_t word) const {
  uint32_t block = blocks_.index_of(word);
  switch (word - blocks_.start(block)) {
    case 0:
      return info_.manufacturer;
    case 1:
      return info_.device;
    case 2:
      return locked_[block];
    default:
      return 0;
  }
}

uint16_t IntelFlashChip::read(uint32_t word) {
  if (word >= store_.words) return 0xFFFF;
  if (mode_ == Mode::PAGE_LOAD) {
    // A read ends the page load early: what was loaded gets programmed.
    log_.note("read during a page load after " + std::to_string(loaded_.size()) + " words: programming those");
    // This may start the busy timer, so it has to come before the busy test below; the same read
    // then already answers status.
    finish_page();
  }
  if (timer_.busy()) {
    // Taken before waited_for(), so this read reports the working chip whatever that call does to
    // the timer.
    const uint16_t busy_status = status();
    timer_.waited_for();
    return busy_status;
  }
  switch (mode_) {
    case Mode::ARRAY:
      return store_.get(word);
    case Mode::IDENTIFIER:
      return identifier(word);
    default:
      return status();
  }
}

void IntelFlashChip::write(uint32_t word, uint16_t value) {
  if (word >= store_.words) return;
  // Commands are decoded from the low byte alone, while data steps use the full 16-bit value.
  uint8_t code = static_cast<uint8_t>(value);
  if (timer_.busy()) {
    // A working chip takes only the status request.
    if (code == CMD_READ_STATUS) {
      mode_ = Mode::STATUS;
    } else {
      log_.note("write " + chip_hex(value, 4) + " at word " + chip_hex(word, 6) + " while busy: ignored");
    }
    return;
  }
  switch (mode_) {
    case Mode::PROGRAM_SETUP:
      // Any value is data here, so 0xFF gets programmed and does not act as read-array.
      program_word(word, value);
      return;
    case Mode::ERASE_SETUP:
      if (code == CMD_CONFIRM) {
        erase_block(word);
      } else {
        sequence_error("erase set-up followed by " + chip_hex(value, 4) + " instead of the confirm 0xD0");
      }
      return;
    case Mode::LOCK_SETUP:
      lock_command(word, code);
      return;
    case Mode::BUFFER_COUNT:
      // The chip answers its status while it waits for the count; status
      // requests keep it waiting, a read-array or identifier command ends it.
      if (code == CMD_READ_STATUS) return;
      if (code == CMD_CLEAR_STATUS) {
        status_ = 0;
        return;
      }
      // Leaves the switch for command() below, which sets the new mode and so drops the buffered
      // program.
      if (code == CMD_READ_ARRAY || code == CMD_IDENTIFIER) break;
      // The count is sent as words minus one: with a 16-word buffer 0x0F asks for 16 words and
      // passes, 0x10 asks for 17 and fails.
      if (uint32_t{code} + 1 > info_.buffer_words) {
        sequence_error("buffered program count " + chip_hex(code, 2) + " exceeds the " +
                       std::to_string(info_.buffer_words) + "-word buffer");
        return;
      }
      buffer_expected_ = uint32_t{code} + 1;
      buffer_outside_line_ = false;
      loaded_.clear();
      mode_ = Mode::BUFFER_DATA;
      return;
    case Mode::BUFFER_DATA: {
      if (!loaded_.empty()) {
        uint32_t line = loaded_.front().first / info_.buffer_words;
        if (word / info_.buffer_words != line) buffer_outside_line_ = true;
      }
      loaded_.emplace_back(word, value);
      if (loaded_.size() == buffer_expected_) mode_ = Mode::BUFFER_CONFIRM;
      return;
    }
    case Mode::BUFFER_CONFIRM:
      confirm_buffer(code);
      return;
    case Mode::PAGE_LOAD:
      loaded_.emplace_back(word, value);
      // Counts writes, not distinct addresses, so a word sent twice fills two places of the page.
      if (loaded_.size() == info_.page_words) finish_page();
      return;
    case Mode::ARRAY:
    case Mode::IDENTIFIER:
    case Mode::STATUS:
      break;
  }
  command(word, value);
}

void IntelFlashChip::command(uint32_t word, uint16_t value) {
  uint8_t code = static_cast<uint8_t>(value);
  switch (code) {
    case CMD_READ_ARRAY:
      mode_ = Mode::ARRAY;
      return;
    case CMD_IDENTIFIER:
      mode_ = Mode::IDENTIFIER;
      return;
    case CMD_READ_STATUS:
      mode_ = Mode::STATUS;
      return;
    case CMD_CLEAR_STATUS:
      status_ = 0;
      return;
    case CMD_WORD_PROGRAM:
    case CMD_WORD_PROGRAM_ALT:
      mode_ = Mode::PROGRAM_SETUP;
      return;
    case CMD_BLOCK_ERASE:
      mode_ = Mode::ERASE_SETUP;
      return;
    default:
      break;
  }
  // The optional commands count only when the device row has the feature; otherwise they end in
  // the note below and the mode stays as it was.
  if (code == CMD_BUFFERED_PROGRAM && info_.buffer_words != 0) {
    mode_ = Mode::BUFFER_COUNT;
    return;
  }
  if (code == CMD_PAGE_PROGRAM && info_.page_words != 0) {
    loaded_.clear();
    mode_ = Mode::PAGE_LOAD;
    return;
  }
  if (code == CMD_LOCK_SETUP && info_.locks != LockBits::NONE) {
    mode_ = Mode::LOCK_SETUP;
    return;
  }
  // No command of this chip: it keeps its mode. This is how writes meant for
  // something else on the bus (the mapper's unlock runs) pass over it.
  log_.note("write " + chip_hex(value, 4) + " at word " + chip_hex(word, 6) + " is no command: ignored");
}

void IntelFlashChip::lock_command(uint32_t word, uint8_t code) {
  uint32_t block = blocks_.index_of(word);
  // Set first so that every way out of here leaves the chip answering status.
  mode_ = Mode::STATUS;
  switch (code) {
    case CMD_CONFIRM:
      // On these chips one unlock clears the lock bits of all blocks, whichever block was
      // addressed.
      if (info_.locks == LockBits::CLEAR_ALL) {
        std::fill(locked_.begin(), locked_.end(), 0);
      } else {
        locked_[block] = 0;
      }
      break;
    case CMD_LOCK_SET:
    case CMD_LOCK_DOWN:
      locked_[block] = 1;
      break;
    case CMD_LOCK_0XDC:
      if (info_.accepts_0xdc_after_0x60) {
        log_.note("lock command 0x60/0xDC at word " + chip_hex(word, 6) + ": accepted, lock bits unchanged");
        // Returns before the timer, so the chip is ready at once.
        return;
      }
      [[fallthrough]];
    default:
      sequence_error("lock set-up followed by " + chip_hex(code, 2));
      return;
  }
  if (info_.lock_change_us != 0) timer_.start_us(info_.lock_change_us);
}

// Sets a lock bit directly, without a command sequence, mode change or busy time. The range test
// comes first because the block lookup needs a word inside the chip.
bool IntelFlashChip::lock_block(uint32_t word) {
  if (info_.locks == LockBits::NONE || word >= store_.words) return false;
  locked_[blocks_.index_of(word)] = 1;
  return true;
}

void IntelFlashChip::program_word(uint32_t word, uint16_t value) {
  mode_ = Mode::STATUS;
  if (block_locked(word)) {
    // No timer is started on a refusal: the next status read shows ready along with the error
    // bits.
    status_ |= INTEL_STATUS_PROGRAM_ERROR | INTEL_STATUS_LOCKED;
    return;
  }
  // The old word is passed in because flash programming can turn ones into zeros but not back.
  store_.set(word, programmed(word, store_.get(word), value));
  timer_.start_us(info_.word_program_us);
}

void IntelFlashChip::erase_block(uint32_t word) {
  mode_ = Mode::STATUS;
  uint32_t block = blocks_.index_of(word);
  if (locked_[block]) {
    status_ |= INTEL_STATUS_ERASE_ERROR | INTEL_STATUS_LOCKED;
    return;
  }
  uint32_t start = blocks_.start(block), end = start + blocks_.words(block);
  // The second bound keeps the erase inside a store that ends before the block does.
  for (uint32_t w = start; w < end && w < store_.words; ++w) store_.set(w, 0xFFFF);
  timer_.start_us(info_.block_erase_us);
}

void IntelFlashChip::confirm_buffer(uint8_t code) {
  mode_ = Mode::STATUS;
  if (code != CMD_CONFIRM) {
    sequence_error("buffered program confirmed with " + chip_hex(code, 2) + " instead of 0xD0");
  } else if (buffer_outside_line_) {
    // Checked before the lock, because the test below looks only at the first word's block.
    // loaded_ cannot be empty there, since a count is at least one word.
    sequence_error("buffered program data outside one " + std::to_string(info_.buffer_words * 2) + "-byte buffer line");
  } else if (block_locked(loaded_.front().first)) {
    status_ |= INTEL_STATUS_PROGRAM_ERROR | INTEL_STATUS_LOCKED;
  } else {
    program_loaded(info_.buffer_program_us);
  }
  // Accepted or refused, the data is dropped, so a retry has to send the whole sequence again.
  loaded_.clear();
}

// Reached from write() when the page is full and from read() when it is cut short. With nothing
// loaded, no time passes and no error is set.
void IntelFlashChip::finish_page() {
  mode_ = Mode::STATUS;
  if (loaded_.empty()) return;
  if (block_locked(loaded_.front().first)) {
    status_ |= INTEL_STATUS_PROGRAM_ERROR | INTEL_STATUS_LOCKED;
  } else {
    program_loaded(info_.buffer_program_us);
  }
  loaded_.clear();
}

void IntelFlashChip::program_loaded(uint32_t us) {
  // Goes in load order, so a word loaded twice is programmed a second time over its first result.
  // The whole batch takes a single busy period.
  for (const auto& [w, v] : loaded_) store_.set(w, programmed(w, store_.get(w), v));
  timer_.start_us(us);
}

void IntelFlashChip::sequence_error(const std::string& why) {
  status_ |= STATUS_SEQUENCE_ERROR;
  mode_ = Mode::STATUS;
  log_.note(why + ": command sequence error");
}

}  // namespace tethrasim
