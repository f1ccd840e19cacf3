// SPDX-License-Identifier: GPL-3.0-or-later
// What the PC's keyboard delivers for a key pressed on the host. Every front-end names the
// host's key and its modifiers in these terms; the rules that make a PC key of them live
// here once.
#pragma once

#include <cstdint>
#include <optional>

#include "machine/pc/keyboard.h"

namespace mode13 {

// The host keys that give the PC more than a printed character (printed characters arrive
// as text, whatever the keyboard layout). The letters are here for their Ctrl combinations.
enum class HostKey : uint8_t {
  kReturn,
  kEscape,
  kBackspace,
  kTab,
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kInsert,
  kDelete,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  // The keypad.
  kPad0,
  kPad1,
  kPad2,
  kPad3,
  kPad4,
  kPad5,
  kPad6,
  kPad7,
  kPad8,
  kPad9,
  kPadPeriod,
  kPadEnter,
  kPadPlus,
  kPadMinus,
  kPadMultiply,
  kPadDivide,
  // The letters A to Z, in order.
  kA,
  kZ = kA + 25,
};

// The function key F1 + n, n from 0 to 9.
constexpr HostKey FunctionKey(int n) {
  return static_cast<HostKey>(static_cast<int>(HostKey::kF1) + n);
}
// The letter key of 'a' to 'z' (or 'A' to 'Z').
constexpr HostKey LetterKey(char letter) {
  const int index = letter >= 'a' ? letter - 'a' : letter - 'A';
  return static_cast<HostKey>(static_cast<int>(HostKey::kA) + index);
}
// A keypad key that is a digit or the decimal point with Num Lock, a cursor or editing key
// without it.
constexpr bool IsKeypadDigit(HostKey key) {
  return key >= HostKey::kPad0 && key <= HostKey::kPadPeriod;
}

struct KeyModifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool num_lock = false;
};

// The key the PC's keyboard gives for the host key pressed with these modifiers, or none
// when it gives nothing. Shift with an arrow gives the digit of the keypad's arrow; the
// keypad gives digits when Num Lock or Shift (not both) is on, its cursor and editing keys
// otherwise; F1 to F10 have their own scan codes alone and with Shift, Ctrl or Alt; Ctrl
// with a letter gives its control character.
std::optional<Key> PcKeyFor(HostKey key, KeyModifiers modifiers);

}  // namespace mode13
