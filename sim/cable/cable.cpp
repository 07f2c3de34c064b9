/*
 * Simulates the cable between the host's pipes and a target that exchanges one word per transfer.
 * Host messages become items in one ordered work queue, pipe 2 bytes fill its WRITE items or the
 * boot image, and words the target returns go to pipe 1. A second queue of claims says what the
 * next pipe 2 words are for. Work advances one word at a time, either in service() while the
 * target is armed or in clock_now(). Writing SYNC_WORD and then 0 to REG_SYNC drops pending work
 * and starts the boot sequence: a size word, then the image.
 */
#include "cable.h"

#include <algorithm>

#include "little_endian.h"
#include "tethra_protocol.h"

namespace tethrasim {

using namespace tethra;

// The current start count is the baseline, so only starts after this point count as restarts.
Cable::Cable(TargetPort& target, LogSink log) : target_(target), log_(std::move(log)) {
  seen_start_count_ = target_.start_count();
  target_.attach_clock(this);
}

// Detaches the clock so that the target keeps no pointer to a destroyed cable; the target must
// therefore outlive it.
Cable::~Cable() { target_.attach_clock(nullptr); }

void Cable::note(const std::string& line) const {
  if (log_) log_("cable: " + line);
}

// False means malformed, with nothing queued. The queue limits are not checked here;
// can_take_message() tells whether there is room.
bool Cable::write_message(const uint8_t* bytes, std::size_t n) {
  CableMessage m;
  std::string error;
  if (!decode_cable_message(bytes, n, m, error)) {
    note("malformed message dropped: " + error);
    return false;
  }
  switch (m.kind) {
    case CableMessage::Kind::COMMAND: {
      TargetWork w{TargetWork::Kind::COMMAND, {m.words[0], m.words[1], m.words[2], m.words[3]}, 4, 0, 0};
      work_.push_back(w);
      break;
    }
    case CableMessage::Kind::READ:
      // An item of 0 words would never finish, because finish_head_work() counts a word before it
      // compares with the total.
      if (m.count != 0) work_.push_back(TargetWork{TargetWork::Kind::READ, {}, m.count, 0, 0});
      break;
    case CableMessage::Kind::WRITE:
      if (m.count == 0) break;
      // After a resynchronisation, until the image is in, pipe 2 feeds the boot.
      if (boot_phase_ != BootPhase::NONE) {
        claims_.push_back(Pipe2Claim{true, m.count});
      } else {
        work_.push_back(TargetWork{TargetWork::Kind::WRITE, {}, m.count, 0, 0});
        claims_.push_back(Pipe2Claim{false, m.count});
      }
      break;
    case CableMessage::Kind::REGISTER_READ:
      // Answered at once, behind whatever already waits in pipe 1: stale
      // words from an earlier run come out first, and the host's resync drops
      // them until the sync register's reply shows.
      pipe1_.push_word(read_register(m.index));
      break;
    case CableMessage::Kind::REGISTER_WRITE:
      write_register(m.index, m.value);
      // The host does not look at the acknowledgement. It is never SYNC_WORD,
      // which the host's read-back could otherwise take for the reply.
      pipe1_.push_word(REGISTER_WRITE_ACK);
      break;
  }
  service();
  return true;
}

bool Cable::can_take_message() const {
  return work_.size() < WORK_LIMIT && claims_.size() < WORK_LIMIT && pipe1_.size() < PIPE1_LIMIT;
}

// Returns how many bytes were taken. Fewer than n means that pipe 2 is full, and the caller has to
// offer the rest again.
std::size_t Cable::write_data(const uint8_t* bytes, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    if (claims_.empty()) {
      if (!logged_unannounced_data_)
        note(std::to_string(n - i) + " bytes on pipe 2 that no MSG_WRITE announced: dropped");
      logged_unannounced_data_ = true;
      // Dropped bytes count as taken, so the caller does not offer them again.
      i = n;
      break;
    }
    Pipe2Claim& claim = claims_.front();
    // Boot words are taken at once; words for the running target wait for it.
    if (!claim.boot && write_bytes_.size() >= PIPE2_LIMIT) break;
    // A word begun by an earlier call must be completed first, or the bytes would shift. With 10
    // bytes, no partial word, a claim of 3 and enough room, 2 words go over here and the last 2
    // bytes wait in partial_.
    if (partial_size_ == 0 && !claim.boot && n - i >= 4) {
      // Whole words for the running target go over in one piece.
      const std::size_t room_words = (PIPE2_LIMIT - write_bytes_.size()) / 4;
      const uint32_t words = static_cast<uint32_t>(std::min<std::size_t>({(n - i) / 4, claim.remaining, room_words}));
      if (TargetWork* w = first_unfilled_write()) {
        write_bytes_.push(bytes + i, std::size_t{words} * 4);
        w->arrived += words;
      }
      i += std::size_t{words} * 4;
      claim.remaining -= words;
      if (claim.remaining == 0) claims_.pop_front();
      continue;
    }
    partial_[partial_size_++] = bytes[i++];
    if (partial_size_ == 4) {
      partial_size_ = 0;
      take_data_word(get_le32(partial_));
    }
  }
  service();
  return i;
}

bool Cable::abandon_host_work() {
  uint64_t cut = 0;
  for (const Pipe2Claim& c : claims_) cut += c.remaining;
  cut += partial_size_ != 0;
  claims_.clear();
  partial_size_ = 0;
  for (auto it = work_.begin(); it != work_.end();) {
    if (it->kind == TargetWork::Kind::WRITE && it->arrived < it->total) {
      // Words that already arrived are still delivered: a WRITE of 10 with 6 arrived and 4 done
      // keeps 2 to go. The missing 4 were counted through its claim.
      it->total = it->arrived;
    } else if (it->kind == TargetWork::Kind::READ && it->done < it->total) {
      cut += it->total - it->done;
      it->total = it->done;
    }
    // Shortening can leave an item with nothing to do. It must go now, since its count would step
    // past the total without ever equalling it.
    it = it->done == it->total ? work_.erase(it) : it + 1;
  }
  logged_unannounced_data_ = false;
  if (pipe1_.size() > PIPE1_KEPT) {
    note(std::to_string(pipe1_.size() - PIPE1_KEPT) + " bytes nobody read dropped from pipe 1");
    // The oldest bytes go first; the newest PIPE1_KEPT stay.
    pipe1_.drop(pipe1_.size() - PIPE1_KEPT);
  }
  if (cut == 0) return false;
  note("the host left " + std::to_string(cut) + " words unfinished: abandoned");
  return true;
}

Cable::TargetWork* Cable::first_unfilled_write() {
  for (auto& w : work_)
    if (w.kind == TargetWork::Kind::WRITE && w.arrived < w.total) return &w;
  return nullptr;
}

void Cable::take_data_word(uint32_t word) {
  Pipe2Claim& claim = claims_.front();
  if (claim.boot) {
    take_boot_word(word);
  } else {
    TargetWork* w = first_unfilled_write();
    // Claims and WRITE items are made together and dropped together.
    if (w != nullptr) {
      write_bytes_.push_word(word);
      ++w->arrived;
    }
  }
  // Popping the claim ends the life of the reference, so this comes last.
  if (--claim.remaining == 0) claims_.pop_front();
}

void Cable::take_boot_word(uint32_t word) {
  switch (boot_phase_) {
    case BootPhase::NONE:
      if (!logged_extra_boot_words_) note("boot data beyond the image: dropped");
      logged_extra_boot_words_ = true;
      return;
    case BootPhase::WANT_SIZE:
      boot_size_ = word;
      // Rounds up to whole words: 5 bytes need (5 + 3) / 4 = 2. The 64-bit sum keeps a size near
      // 0xFFFFFFFF from wrapping to a tiny count.
      boot_words_wanted_ = (static_cast<uint64_t>(word) + 3) / 4;
      boot_words_got_ = 0;
      boot_image_.clear();
      boot_refused_ = word > BOOT_IMAGE_MAX;
      if (boot_refused_)
        note("boot image of " + std::to_string(word) + " bytes does not fit the 256 KB RAM: its words are dropped");
      boot_phase_ = BootPhase::WANT_IMAGE;
      break;
    case BootPhase::WANT_IMAGE:
      if (!boot_refused_) {
        uint8_t b[4];
        put_le32(b, word);
        boot_image_.insert(boot_image_.end(), b, b + 4);
      }
      // Refused words are counted too, so the word after them is read as the next size.
      ++boot_words_got_;
      break;
  }
  // A size of 0 wants no words and passes here at once, booting an empty image.
  if (boot_phase_ != BootPhase::WANT_IMAGE || boot_words_got_ < boot_words_wanted_) return;
  if (boot_refused_) {
    // The target stays waiting for a boot it can take; the status keeps saying so.
    boot_phase_ = BootPhase::WANT_SIZE;
    return;
  }
  boot_phase_ = BootPhase::NONE;
  note("boot: " + std::to_string(boot_size_) + " bytes placed at 0x02000000");
  // The image may hold up to 3 padding bytes; the size passed on is the announced one.
  target_.boot(boot_image_.data(), boot_size_);
  watch_target_start();
}

void Cable::watch_target_start() {
  const uint64_t count = target_.start_count();
  if (count == seen_start_count_) return;
  seen_start_count_ = count;
  registers_[REG_RESIDENT] = 0;
  // A target that started anew by itself (a power cycle) is no longer the one
  // that the resynchronisation prepared for the boot.
  boot_phase_ = BootPhase::NONE;
}

// An index out of range reads as 0, and the status is computed afresh on each read.
uint32_t Cable::read_register(uint8_t index) {
  watch_target_start();
  if (index >= CABLE_REGISTER_COUNT) return 0;
  if (index != REG_STATUS) return registers_[index];
  if (boot_phase_ != BootPhase::NONE && target_.waiting_for_boot()) return STATUS_READY;
  uint32_t status = 0;
  if (target_.alive()) status |= STATUS_ALIVE;
  if (!target_.transfer_armed()) status |= STATUS_HOLD;
  return status;
}

void Cable::write_register(uint8_t index, uint32_t value) {
  // Must precede the store: a restart noticed only later would wipe a REG_RESIDENT value written
  // after it.
  watch_target_start();
  if (index >= CABLE_REGISTER_COUNT) return;
  if (index == REG_STATUS) {
    note("write to REG_STATUS ignored: the cable computes it");
    return;
  }
  const uint32_t old = registers_[index];
  registers_[index] = value;
  // Only the step from SYNC_WORD straight to 0 triggers this; a second 0 does nothing.
  if (index == REG_SYNC && value == 0 && old == SYNC_WORD) resynchronise();
}

// Pipe 1 is left alone, so replies and captured words already there stay readable.
void Cable::drop_target_work() {
  const std::size_t items = work_.size();
  work_.clear();
  write_bytes_.clear();
  claims_.clear();
  partial_size_ = 0;
  if (items != 0) note("resynchronisation dropped " + std::to_string(items) + " pending target transfers");
}

void Cable::resynchronise() {
  drop_target_work();
  target_.enter_boot_wait();
  // Has to run before the phase is set below, because a noticed start resets boot_phase_ to NONE.
  watch_target_start();
  // The target starts anew: whatever ran there before is gone.
  registers_[REG_RESIDENT] = 0;
  boot_phase_ = BootPhase::WANT_SIZE;
  boot_refused_ = false;
  logged_extra_boot_words_ = false;
  boot_image_.clear();
  note("resynchronised: the target waits for its boot");
}

// Must be true before head_in_word() or finish_head_work() is called, as both use the front item
// unchecked. Only the front counts: a WRITE short of data holds back everything behind it.
bool Cable::has_target_work() const {
  if (work_.empty()) return false;
  const TargetWork& w = work_.front();
  switch (w.kind) {
    case TargetWork::Kind::COMMAND:
      return true;
    case TargetWork::Kind::WRITE:
      return w.arrived > w.done;
    case TargetWork::Kind::READ:
      // A full pipe 1 holds the target's next word back until the host reads.
      return pipe1_.size() < PIPE1_LIMIT;
  }
  return false;
}

// Call once per word transferred, since each call passes the word through noise_.
uint32_t Cable::head_in_word() {
  const TargetWork& w = work_.front();
  switch (w.kind) {
    case TargetWork::Kind::COMMAND:
      return noise_.pass(LinkDirection::TO_TARGET, w.words[w.done]);
    case TargetWork::Kind::WRITE:
      return noise_.pass(LinkDirection::TO_TARGET, get_le32(write_bytes_.front()));
    case TargetWork::Kind::READ:
      break;
  }
  return CAPTURE_FILL_WORD;
}

void Cable::finish_head_work(uint32_t out) {
  TargetWork& w = work_.front();
  switch (w.kind) {
    case TargetWork::Kind::COMMAND:
      ++words_delivered_;
      break;
    case TargetWork::Kind::WRITE:
      write_bytes_.drop(4);
      ++words_delivered_;
      break;
    case TargetWork::Kind::READ:
      pipe1_.push_word(noise_.pass(LinkDirection::TO_HOST, out));
      ++words_captured_;
      break;
  }
  // May destroy the item that w refers to, so nothing may use w afterwards.
  if (++w.done == w.total) work_.pop_front();
}

// Moves one word without asking whether the target is armed. On false, `in` is left untouched.
bool Cable::clock_now(uint32_t out, uint32_t& in) {
  if (!has_target_work()) return false;
  in = head_in_word();
  finish_head_work(out);
  return true;
}

void Cable::service() {
  watch_target_start();
  // Both conditions are tested again for each word, since a transfer can disarm the target, empty
  // the queue or fill pipe 1.
  while (target_.transfer_armed() && has_target_work()) {
    const uint32_t in = head_in_word();
    const uint32_t out = target_.clock_transfer(in);
    finish_head_work(out);
  }
}

}  // namespace tethrasim
