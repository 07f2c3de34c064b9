// The keypad: KEYINPUT (0x04000130) bits 0-9 are A, B, SELECT, START, RIGHT,
// LEFT, UP, DOWN, R and L, each 0 while the key is held; KEYCNT (0x04000132)
// selects keys in bits 0-9, enables their interrupt with bit 14 and asks for
// all of them (bit 15 set) or any of them (clear). The keys are held by
// whoever drives the virtual hardware (tethra-sim keys, Machine::set_keys).
//
// Not modelled: key bounce. The interrupt is requested when its condition
// becomes true (a key pressed, or KEYCNT written while the keys already meet
// it), not again while it stays true.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tethrasim {

inline constexpr uint32_t IO_KEYINPUT = 0x130;
inline constexpr uint32_t IO_KEYCNT = 0x132;
inline constexpr uint16_t IRQ_KEYPAD = 1 << 12;
inline constexpr uint16_t ALL_KEYS = 0x03FF;

class Keypad {
 public:
  void reset() { held_ = keycnt_ = 0; }
  uint16_t keyinput() const { return static_cast<uint16_t>(~held_ & ALL_KEYS); }
  uint16_t keycnt() const { return keycnt_; }
  uint16_t held() const { return held_; }
  // Both return the interrupt request (IRQ_KEYPAD or 0) that the change makes.
  uint16_t set_held(uint16_t keys);
  uint16_t write_keycnt(uint16_t value);

 private:
  bool condition() const;

  uint16_t held_ = 0;  // bit set: held
  uint16_t keycnt_ = 0;
};

// The keys named (A, B, SELECT, START, RIGHT, LEFT, UP, DOWN, R, L in any
// case; "none" alone, or no name, is no key) as KEYINPUT bits set. False and
// `error` for a name that is no key.
bool parse_key_names(const std::vector<std::string>& names, uint16_t& keys, std::string& error);
// The held keys' names, space-separated ("none" when no key is held).
std::string key_names(uint16_t keys);

}  // namespace tethrasim
