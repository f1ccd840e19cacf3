// SPDX-License-Identifier: GPL-3.0-or-later
// The one keyboard map: a host key with its modifiers, and what the PC's keyboard gives.
#include "machine/pc/pc_keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace mode13 {
namespace {

TEST(PcKeysTest, EveryKindOfKeyGivesWhatThePcsKeyboardGives) {
  constexpr KeyModifiers kNone{}, kShift{.shift = true}, kCtrl{.ctrl = true}, kAlt{.alt = true},
      kNum{.num_lock = true}, kNumShift{.shift = true, .num_lock = true},
      kCtrlShift{.shift = true, .ctrl = true}, kCtrlAlt{.ctrl = true, .alt = true};
  struct Case {
    HostKey host;
    KeyModifiers modifiers;
    std::optional<Key> key;  // none: the PC gets nothing from this front-end key
  };
  const Case kCases[] = {
      {HostKey::kReturn, kCtrl, Key::Char(13)},
      {HostKey::kPadEnter, kNum, Key::Char(13)},
      {HostKey::kEscape, kShift, Key::Char(27)},
      {HostKey::kBackspace, kNone, Key::Char(8)},
      {HostKey::kTab, kNone, Key::Char(9)},
      {HostKey::kTab, kShift, Key::Extended(15)},
      {HostKey::kTab, kCtrlShift, Key::Extended(15)},
      // The cursor keys, and with Shift the digits of the keypad's arrows.
      {HostKey::kUp, kNone, Key::Extended(72)},
      {HostKey::kDown, kNum, Key::Extended(80)},
      {HostKey::kLeft, kCtrl, Key::Extended(75)},
      {HostKey::kRight, kNone, Key::Extended(77)},
      {HostKey::kUp, kShift, Key::Char('8')},
      {HostKey::kDown, kNumShift, Key::Char('2')},
      {HostKey::kLeft, kCtrlShift, Key::Char('4')},
      {HostKey::kRight, kShift, Key::Char('6')},
      {HostKey::kHome, kNone, Key::Extended(71)},
      {HostKey::kPageUp, kShift, Key::Extended(73)},
      {HostKey::kEnd, kNone, Key::Extended(79)},
      {HostKey::kPageDown, kNone, Key::Extended(81)},
      {HostKey::kInsert, kNone, Key::Extended(82)},
      {HostKey::kDelete, kAlt, Key::Extended(83)},
      // The keypad: Num Lock or Shift (not both) for the digits.
      {HostKey::kPad0, kNone, Key::Extended(82)},
      {HostKey::kPad1, kNone, Key::Extended(79)},
      {HostKey::kPad2, kShift, Key::Char('2')},
      {HostKey::kPad3, kNumShift, Key::Extended(81)},
      {HostKey::kPad4, kNone, Key::Extended(75)},
      {HostKey::kPad5, kNone, std::nullopt},
      {HostKey::kPad5, kNum, Key::Char('5')},
      {HostKey::kPad6, kNone, Key::Extended(77)},
      {HostKey::kPad7, kNum, Key::Char('7')},
      {HostKey::kPad7, kNone, Key::Extended(71)},
      {HostKey::kPad8, kNone, Key::Extended(72)},
      {HostKey::kPad9, kNone, Key::Extended(73)},
      {HostKey::kPad9, kNum, Key::Char('9')},
      {HostKey::kPadPeriod, kNone, Key::Extended(83)},
      {HostKey::kPadPeriod, kNum, Key::Char('.')},
      {HostKey::kPadPlus, kNone, Key::Char('+')},
      {HostKey::kPadMinus, kNum, Key::Char('-')},
      {HostKey::kPadMultiply, kNone, Key::Char('*')},
      {HostKey::kPadDivide, kNone, Key::Char('/')},
      // F1 to F10, alone and with Shift, Ctrl or Alt; Alt wins over Ctrl, Ctrl over Shift.
      {HostKey::kF1, kNone, Key::Extended(59)},
      {FunctionKey(9), kNone, Key::Extended(68)},
      {HostKey::kF1, kShift, Key::Extended(84)},
      {FunctionKey(9), kShift, Key::Extended(93)},
      {HostKey::kF1, kCtrl, Key::Extended(94)},
      {FunctionKey(9), kCtrlShift, Key::Extended(103)},
      {HostKey::kF1, kAlt, Key::Extended(104)},
      {FunctionKey(9), kCtrlAlt, Key::Extended(113)},
      // Ctrl with a letter gives its control character; the letters themselves come as text.
      {LetterKey('a'), kCtrl, Key::Char(1)},
      {LetterKey('C'), kCtrlShift, Key::Char(3)},
      {LetterKey('z'), kCtrl, Key::Char(26)},
      {LetterKey('a'), kNone, std::nullopt},
      {LetterKey('a'), kShift, std::nullopt},
      {LetterKey('x'), kCtrlAlt, std::nullopt},
  };
  for (const Case& c : kCases) {
    const std::optional<Key> key = PcKeyFor(c.host, c.modifiers);
    const auto describe = [](const std::optional<Key>& k) {
      return k ? std::to_string(k->ch) + "/" + std::to_string(k->scan) : std::string("nothing");
    };
    EXPECT_EQ(key, c.key) << "host key " << static_cast<int>(c.host) << " shift "
                          << c.modifiers.shift << " ctrl " << c.modifiers.ctrl << " alt "
                          << c.modifiers.alt << " num lock " << c.modifiers.num_lock << ": got "
                          << describe(key) << ", expected " << describe(c.key);
  }
}

}  // namespace
}  // namespace mode13
