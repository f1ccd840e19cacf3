// SPDX-License-Identifier: GPL-3.0-or-later
// The BIOS keyboard queue.
#pragma once

#include <cstdint>
#include <deque>

namespace mode13 {

// One key press. An extended key (arrows, function keys) has character 0 and its scan code.
struct Key {
  uint8_t ch = 0;
  uint8_t scan = 0;
  static constexpr Key Char(uint8_t c) { return Key{c, 0}; }
  static constexpr Key Extended(uint8_t scan_code) { return Key{0, scan_code}; }
  bool operator==(const Key&) const = default;
};

// The characters of the keys the program and its front-ends treat specially.
namespace key {
constexpr uint8_t kCtrlC = 3;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kTab = 9;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kReturn = 13;
constexpr uint8_t kEscape = 27;
constexpr uint8_t kCtrlBackspace = 127;
}  // namespace key

// The scan codes an extended key delivers after its character 0.
namespace scan {
constexpr uint8_t kShiftTab = 15;
constexpr uint8_t kF1 = 59;       // F1 to F10 are 59 to 68
constexpr uint8_t kShiftF1 = 84;  // Shift-F1 to Shift-F10 are 84 to 93
constexpr uint8_t kCtrlF1 = 94;   // Ctrl-F1 to Ctrl-F10 are 94 to 103
constexpr uint8_t kAltF1 = 104;   // Alt-F1 to Alt-F10 are 104 to 113
constexpr uint8_t kHome = 71;
constexpr uint8_t kUp = 72;
constexpr uint8_t kPageUp = 73;
constexpr uint8_t kLeft = 75;
constexpr uint8_t kRight = 77;
constexpr uint8_t kEnd = 79;
constexpr uint8_t kDown = 80;
constexpr uint8_t kPageDown = 81;
constexpr uint8_t kInsert = 82;
constexpr uint8_t kDelete = 83;
}  // namespace scan

// Why the program is waiting for a key.
enum class KeyWait {
  kOneKey,     // one key, not echoed
  kLineStart,  // the first key of a typed line
  kLineMore,   // a further key of the line being typed
};

class Keyboard {
 public:
  void Push(Key key) { queue_.push_back(key); }
  bool Empty() const { return queue_.empty(); }
  Key Pop() {
    Key key = queue_.front();
    queue_.pop_front();
    return key;
  }
  void Clear() { queue_.clear(); }

 private:
  std::deque<Key> queue_;
};

}  // namespace mode13
