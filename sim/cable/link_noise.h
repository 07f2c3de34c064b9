// Fault injection on the serial link between the cable and the target: bits
// of the words that cross it flipped on the way, as a loose connector or
// noise on the line would. Each direction has its own rule and its own word
// count, started when the rule is set: the words shifted into the target
// (command records and data) and the words the cable captures from it for
// pipe 1. A rule damages either the Nth word from now (once) or each word
// with a given probability (a fixed seed, so a run can be repeated).
//
// Not modelled: damage to the cable's own register replies and to the boot
// image (neither crosses the serial link), or a word lost or doubled rather
// than damaged.
#pragma once

#include <cstdint>

namespace tethrasim {

enum class LinkDirection { TO_TARGET = 0, TO_HOST = 1 };

class LinkNoise {
 public:
  // Flips `mask` in the `nth` word (1 for the next one) crossing in `direction`.
  void damage_nth(LinkDirection direction, uint64_t nth, uint32_t mask) {
    Rule& r = rules_[index(direction)];
    r = Rule{};
    r.nth = nth;
    r.mask = mask;
  }
  // Flips `mask` in each word crossing in `direction` with probability `rate`.
  void damage_at_rate(LinkDirection direction, double rate, uint32_t mask) {
    Rule& r = rules_[index(direction)];
    r = Rule{};
    r.threshold = rate >= 1.0 ? UINT64_MAX : static_cast<uint64_t>(rate * 18446744073709551616.0);
    r.mask = mask;
  }
  void clear() { rules_[0] = rules_[1] = Rule{}; }

  // The word as it arrives at the other end.
  uint32_t pass(LinkDirection direction, uint32_t word) {
    Rule& r = rules_[index(direction)];
    if (r.mask == 0) return word;
    ++r.seen;
    const uint32_t mask = r.mask;
    bool hit;
    if (r.nth != 0) {
      hit = r.seen == r.nth;
      if (hit) r = Rule{};  // once
    } else {
      hit = next_random() < r.threshold;
    }
    if (!hit) return word;
    ++damaged_;
    return word ^ mask;
  }

  // Words damaged since the simulator started.
  uint64_t damaged() const { return damaged_; }

 private:
  struct Rule {
    uint64_t nth = 0;        // 0: the rate applies
    uint64_t threshold = 0;  // of 2^64
    uint32_t mask = 0;       // 0: no rule
    uint64_t seen = 0;
  };
  static unsigned index(LinkDirection d) { return static_cast<unsigned>(d); }
  uint64_t next_random() {
    // xorshift64*: cheap, and the same sequence every run.
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Dull;
  }

  Rule rules_[2];
  uint64_t state_ = 0x9E3779B97F4A7C15ull;
  uint64_t damaged_ = 0;
};

}  // namespace tethrasim
