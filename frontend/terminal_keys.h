// SPDX-License-Identifier: GPL-3.0-or-later
// Key presses from a terminal, through curses: the terminal's key codes, escape sequences
// and characters named as host keys, made PC keys by the one keyboard map.
#pragma once

#include <deque>
#include <map>

#include "machine/pc/keyboard.h"
#include "machine/pc/pc_keys.h"

namespace mode13 {

class TerminalKeys {
 public:
  // Teaches the current curses screen the sequences its terminal description may lack and
  // notes what each code curses delivers means. The screen's keypad must be on.
  void SetUp();
  // Reads what the terminal has, waiting up to wait_ms for the first key, and appends the PC
  // keys to *keys. True when the terminal's size changed meanwhile.
  bool Read(int wait_ms, std::deque<Key>* keys);

 private:
  struct Press {
    HostKey host;
    KeyModifiers modifiers;
  };
  void Teach(const char* sequence, Press press);
  void Character(unsigned input, std::deque<Key>* keys) const;

  std::map<int, Press> presses_;
  int next_own_code_ = 0;
};

}  // namespace mode13
