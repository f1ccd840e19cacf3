// SPDX-License-Identifier: GPL-3.0-or-later
// Key events of a web page as PC keys.
#include "web/web_keys.h"

#include <string>

#include "machine/pc/cp437.h"
#include "rules/text.h"

namespace mode13 {

namespace {

struct NamedKey {
  std::string_view name;
  HostKey key;
};

// KeyboardEvent.key names of the keys that give the PC more than a printed character.
constexpr NamedKey kNamedKeys[] = {
    {"Enter", HostKey::kReturn},
    {"Escape", HostKey::kEscape},
    {"Esc", HostKey::kEscape},
    {"Backspace", HostKey::kBackspace},
    {"Tab", HostKey::kTab},
    {"ArrowUp", HostKey::kUp},
    {"ArrowDown", HostKey::kDown},
    {"ArrowLeft", HostKey::kLeft},
    {"ArrowRight", HostKey::kRight},
    {"Up", HostKey::kUp},
    {"Down", HostKey::kDown},
    {"Left", HostKey::kLeft},
    {"Right", HostKey::kRight},
    {"Home", HostKey::kHome},
    {"End", HostKey::kEnd},
    {"PageUp", HostKey::kPageUp},
    {"PageDown", HostKey::kPageDown},
    {"Insert", HostKey::kInsert},
    {"Delete", HostKey::kDelete},
    {"F1", HostKey::kF1},
    {"F2", HostKey::kF2},
    {"F3", HostKey::kF3},
    {"F4", HostKey::kF4},
    {"F5", HostKey::kF5},
    {"F6", HostKey::kF6},
    {"F7", HostKey::kF7},
    {"F8", HostKey::kF8},
    {"F9", HostKey::kF9},
    {"F10", HostKey::kF10},
};

// KeyboardEvent.code names of the keypad's keys, by position.
constexpr NamedKey kKeypad[] = {
    {"Numpad0", HostKey::kPad0},
    {"Numpad1", HostKey::kPad1},
    {"Numpad2", HostKey::kPad2},
    {"Numpad3", HostKey::kPad3},
    {"Numpad4", HostKey::kPad4},
    {"Numpad5", HostKey::kPad5},
    {"Numpad6", HostKey::kPad6},
    {"Numpad7", HostKey::kPad7},
    {"Numpad8", HostKey::kPad8},
    {"Numpad9", HostKey::kPad9},
    {"NumpadDecimal", HostKey::kPadPeriod},
    {"NumpadEnter", HostKey::kPadEnter},
};

std::optional<HostKey> Find(const NamedKey* table, size_t count, std::string_view name) {
  for (size_t i = 0; i < count; ++i) {
    if (table[i].name == name) return table[i].key;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Key> WebKeyToPc(std::string_view key, std::string_view code, KeyModifiers modifiers) {
  // The keypad by position: with Num Lock its digits are printed characters, without it
  // (or with Shift, which the page reports as the cursor key) the PC's keypad keys.
  if (std::optional<HostKey> pad = Find(kKeypad, std::size(kKeypad), code)) {
    const bool digit =
        key.size() == 1 && ((key[0] >= '0' && key[0] <= '9') || key[0] == '.' || key[0] == ',');
    if (*pad == HostKey::kPadEnter) return PcKeyFor(HostKey::kReturn, modifiers);
    if (!digit) {
      // Shift on a keypad key with Num Lock on gives the cursor key, as it does with Num
      // Lock off: the page cannot tell which, and both give the PC the same key.
      modifiers.shift = false;
      modifiers.num_lock = false;
      return PcKeyFor(*pad, modifiers);
    }
  }
  if (std::optional<HostKey> named = Find(kNamedKeys, std::size(kNamedKeys), key)) {
    return PcKeyFor(*named, modifiers);
  }
  // The one code point a printed key gives; none when key is a name ("Shift", "Enter").
  const char32_t c = rules::OneCodePoint(key);
  if (c == rules::kNotUtf8) return std::nullopt;
  // Ctrl or Alt with a letter: the PC's control character or Alt code.
  if ((modifiers.ctrl || modifiers.alt) && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
    return PcKeyFor(LetterKey(static_cast<char>(c)), modifiers);
  }
  if (modifiers.ctrl || modifiers.alt) return std::nullopt;
  const int byte = UnicodeToCp437(c);
  if (byte <= 0) return std::nullopt;
  return Key::Char(static_cast<uint8_t>(byte));
}

}  // namespace mode13
