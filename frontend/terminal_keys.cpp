// SPDX-License-Identifier: GPL-3.0-or-later
#include "frontend/terminal_keys.h"

#include <curses.h>

#include "machine/pc/cp437.h"

namespace mode13 {

namespace {

constexpr KeyModifiers kShift{.shift = true};
// Keypad sequences are sent for the keys' legends, as with Num Lock on.
constexpr KeyModifiers kNumLock{.num_lock = true};

}  // namespace

void TerminalKeys::SetUp() {
  // Codes for sequences taught here lie above anything curses uses.
  next_own_code_ = KEY_MAX + 1;
  presses_.clear();
  const struct {
    int code;
    HostKey host;
    KeyModifiers modifiers;
  } kCodes[] = {
      {KEY_BACKSPACE, HostKey::kBackspace, {}},
      {KEY_ENTER, HostKey::kPadEnter, {}},
      {KEY_BTAB, HostKey::kTab, kShift},
      {KEY_UP, HostKey::kUp, {}},
      {KEY_DOWN, HostKey::kDown, {}},
      {KEY_LEFT, HostKey::kLeft, {}},
      {KEY_RIGHT, HostKey::kRight, {}},
      // Scrolling back and forth are how terminal descriptions name Shift with Up and Down.
      {KEY_SR, HostKey::kUp, kShift},
      {KEY_SF, HostKey::kDown, kShift},
      {KEY_SLEFT, HostKey::kLeft, kShift},
      {KEY_SRIGHT, HostKey::kRight, kShift},
      {KEY_HOME, HostKey::kHome, {}},
      {KEY_END, HostKey::kEnd, {}},
      {KEY_PPAGE, HostKey::kPageUp, {}},
      {KEY_NPAGE, HostKey::kPageDown, {}},
      {KEY_IC, HostKey::kInsert, {}},
      {KEY_DC, HostKey::kDelete, {}},
  };
  for (const auto& c : kCodes) presses_[c.code] = Press{c.host, c.modifiers};
  for (int f = 0; f < 10; ++f) presses_[KEY_F(f + 1)] = Press{FunctionKey(f), {}};

  // Shift with Up and Down has no code of its own in curses; the terminal descriptions that
  // know the sequences name them kUP and kDN (Left and Right are KEY_SLEFT and KEY_SRIGHT).
  const struct {
    const char* capability;
    HostKey host;
  } kShifted[] = {{"kUP", HostKey::kUp}, {"kDN", HostKey::kDown}};
  for (const auto& s : kShifted) {
    const char* sequence = tigetstr(s.capability);
    if (sequence && sequence != reinterpret_cast<char*>(-1)) Teach(sequence, {s.host, kShift});
  }
  // The common xterm spellings, in case the terminal description lacks them.
  Teach("\033[1;2A", {HostKey::kUp, kShift});
  Teach("\033[1;2B", {HostKey::kDown, kShift});
  Teach("\033[1;2D", {HostKey::kLeft, kShift});
  Teach("\033[1;2C", {HostKey::kRight, kShift});
  // The keypad in application mode sends its own sequences; they mean their legends.
  const struct {
    const char* sequence;
    HostKey host;
  } kKeypad[] = {
      {"\033Ok", HostKey::kPadPlus},     {"\033Om", HostKey::kPadMinus},
      {"\033Oj", HostKey::kPadMultiply}, {"\033Oo", HostKey::kPadDivide},
      {"\033On", HostKey::kPadPeriod},   {"\033OM", HostKey::kPadEnter},
      {"\033Op", HostKey::kPad0},        {"\033Oq", HostKey::kPad1},
      {"\033Or", HostKey::kPad2},        {"\033Os", HostKey::kPad3},
      {"\033Ot", HostKey::kPad4},        {"\033Ou", HostKey::kPad5},
      {"\033Ov", HostKey::kPad6},        {"\033Ow", HostKey::kPad7},
      {"\033Ox", HostKey::kPad8},        {"\033Oy", HostKey::kPad9},
  };
  for (const auto& k : kKeypad) Teach(k.sequence, {k.host, kNumLock});
}

// Makes an escape sequence deliver a key: through the code curses already gives it, or
// through a code of our own.
void TerminalKeys::Teach(const char* sequence, Press press) {
  int code = key_defined(sequence);
  if (code < 0) return;  // a prefix of a longer sequence, or overlapped: leave it alone
  if (code == 0) {
    code = next_own_code_++;
    if (define_key(sequence, code) != OK) return;
  }
  // Plain cursor keys keep their meaning even if some terminal sends them this way.
  if (code == KEY_UP || code == KEY_DOWN || code == KEY_LEFT || code == KEY_RIGHT) return;
  presses_[code] = press;
}

bool TerminalKeys::Read(int wait_ms, std::deque<Key>* keys) {
  bool resized = false;
  timeout(wait_ms);
  for (;;) {
    wint_t input;
    const int kind = get_wch(&input);
    if (kind == ERR) return resized;
    if (kind == KEY_CODE_YES) {
      if (input == KEY_RESIZE) {
        resized = true;
      } else if (auto it = presses_.find(static_cast<int>(input)); it != presses_.end()) {
        if (auto key = PcKeyFor(it->second.host, it->second.modifiers)) keys->push_back(*key);
      }
    } else {
      Character(static_cast<unsigned>(input), keys);
    }
    timeout(0);
  }
}

void TerminalKeys::Character(unsigned input, std::deque<Key>* keys) const {
  std::optional<Key> key;
  switch (input) {
    // Terminals send DEL or Ctrl-H for Backspace.
    case key::kCtrlBackspace:
    case key::kBackspace:
      key = PcKeyFor(HostKey::kBackspace, {});
      break;
    case key::kLineFeed:
    case key::kReturn:
      key = PcKeyFor(HostKey::kReturn, {});
      break;
    default:
      if (input < 0x80) {
        key = Key::Char(static_cast<uint8_t>(input));
      } else if (const int ch = UnicodeToCp437(static_cast<char32_t>(input)); ch >= 0) {
        key = Key::Char(static_cast<uint8_t>(ch));
      }
      break;
  }
  if (key) keys->push_back(*key);
}

}  // namespace mode13
