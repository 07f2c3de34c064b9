/*
 * Keeps the held keys and KEYCNT, and turns changes to either into interrupt requests. Both
 * setters compare condition() before and after the change, so a request marks a rising edge. The
 * free functions convert between key names and the same bit layout.
 */
#include "machine/keypad.h"

#include <cctype>

namespace tethrasim {

namespace {
constexpr uint16_t KEYCNT_IRQ = 1 << 14;
constexpr uint16_t KEYCNT_ALL = 1 << 15;
constexpr const char* KEY_NAMES[10] = {"A", "B", "SELECT", "START", "RIGHT", "LEFT", "UP", "DOWN", "R", "L"};

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

bool Keypad::condition() const {
  if (!(keycnt_ & KEYCNT_IRQ)) return false;
  const uint16_t selected = keycnt_ & ALL_KEYS;
  // Without this, the all-keys mode would hold with no key selected, as 0 == 0.
  if (selected == 0) return false;
  return (keycnt_ & KEYCNT_ALL) ? (held_ & selected) == selected : (held_ & selected) != 0;
}

uint16_t Keypad::set_held(uint16_t keys) {
  const bool before = condition();
  held_ = keys & ALL_KEYS;
  // With KEYCNT 0x4003, pressing A returns a request; adding B then returns 0.
  return !before && condition() ? IRQ_KEYPAD : 0;
}

uint16_t Keypad::write_keycnt(uint16_t value) {
  const bool before = condition();
  keycnt_ = value & (ALL_KEYS | KEYCNT_IRQ | KEYCNT_ALL);
  return !before && condition() ? IRQ_KEYPAD : 0;
}

bool parse_key_names(const std::vector<std::string>& names, uint16_t& keys, std::string& error) {
  keys = 0;
  // Only accepted alone: "none" beside other names is an error.
  if (names.size() == 1 && upper(names[0]) == "NONE") return true;
  for (const std::string& name : names) {
    const std::string key = upper(name);
    int bit = -1;
    for (int n = 0; n < 10; ++n)
      if (key == KEY_NAMES[n]) bit = n;
    if (bit < 0) {
      error = "no such key \"" + name + "\" (the keys are A, B, SELECT, START, RIGHT, LEFT, UP, DOWN, R, L, or none)";
      return false;
    }
    // A repeated name sets the same bit again, harmlessly.
    keys |= static_cast<uint16_t>(1u << bit);
  }
  return true;
}

std::string key_names(uint16_t keys) {
  std::string names;
  for (int n = 0; n < 10; ++n) {
    // Names come out in bit order, so 0x0009 gives "A START"; bits above 9 are ignored.
    if (!(keys & (1u << n))) continue;
    if (!names.empty()) names += ' ';
    names += KEY_NAMES[n];
  }
  return names.empty() ? "none" : names;
}

}  // namespace tethrasim
