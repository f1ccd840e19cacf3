// SPDX-License-Identifier: GPL-3.0-or-later
// The web page's key events as PC keys: the names a browser gives (KeyboardEvent.key and
// .code) for the keys the program reads, through the one PC keyboard map.
#include "web/web_keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace mode13 {
namespace {

struct WebKeyCase {
  const char* key;
  const char* code;
  bool shift;
  bool ctrl;
  bool num_lock;
  std::optional<Key> expected;
};

TEST(WebKeys, BrowserKeyNamesGiveThePcKeys) {
  const WebKeyCase cases[] = {
      // Printed characters, from either keyboard, and one outside ASCII.
      {"a", "KeyA", false, false, false, Key::Char('a')},
      {"Y", "KeyY", true, false, false, Key::Char('Y')},
      {"+", "Equal", true, false, false, Key::Char('+')},
      {"+", "NumpadAdd", false, false, true, Key::Char('+')},
      {"-", "NumpadSubtract", false, false, false, Key::Char('-')},
      {" ", "Space", false, false, false, Key::Char(' ')},
      {"é", "KeyE", false, false, false, Key::Char(0x82)},
      // The keys with names of their own.
      {"Enter", "Enter", false, false, false, Key::Char(key::kReturn)},
      {"Enter", "NumpadEnter", false, false, true, Key::Char(key::kReturn)},
      {"Escape", "Escape", false, false, false, Key::Char(key::kEscape)},
      {"Backspace", "Backspace", false, false, false, Key::Char(key::kBackspace)},
      {"ArrowRight", "ArrowRight", false, false, false, Key::Extended(scan::kRight)},
      {"ArrowUp", "ArrowUp", false, false, false, Key::Extended(scan::kUp)},
      // Shift with an arrow is the keypad's digit, as on the PC.
      {"ArrowDown", "ArrowDown", true, false, false, Key::Char('2')},
      {"ArrowLeft", "ArrowLeft", true, false, false, Key::Char('4')},
      {"F1", "F1", false, false, false, Key::Extended(scan::kF1)},
      // The keypad: digits with Num Lock, its cursor keys without.
      {"8", "Numpad8", false, false, true, Key::Char('8')},
      {"ArrowUp", "Numpad8", false, false, false, Key::Extended(scan::kUp)},
      {"ArrowUp", "Numpad8", true, false, true, Key::Extended(scan::kUp)},
      // Ctrl with a letter is its control character.
      {"c", "KeyC", false, true, false, Key::Char(3)},
      // Nothing for a modifier alone or a key the PC has no counterpart for.
      {"Shift", "ShiftLeft", true, false, false, std::nullopt},
      {"CapsLock", "CapsLock", false, false, false, std::nullopt},
      {"F12", "F12", false, false, false, std::nullopt},
  };
  for (const WebKeyCase& c : cases) {
    KeyModifiers modifiers;
    modifiers.shift = c.shift;
    modifiers.ctrl = c.ctrl;
    modifiers.num_lock = c.num_lock;
    EXPECT_EQ(WebKeyToPc(c.key, c.code, modifiers), c.expected)
        << c.key << " / " << c.code << (c.shift ? " +Shift" : "") << (c.ctrl ? " +Ctrl" : "")
        << (c.num_lock ? " +NumLock" : "");
  }
}

}  // namespace
}  // namespace mode13
