// The BIOS keyboard queue.
#pragma once

#include <cstdint>
#include <deque>

namespace mode13 {

// One key press. An extended key (arrows, function keys) has character 0 and its scan code.
struct Key {
  uint8_t ch = 0;
  uint8_t scan = 0;
  static Key Char(uint8_t c) { return Key{c, 0}; }
  static Key Extended(uint8_t scan_code) { return Key{0, scan_code}; }
  bool operator==(const Key&) const = default;
};

namespace scan {
constexpr uint8_t kUp = 72;
constexpr uint8_t kDown = 80;
constexpr uint8_t kLeft = 75;
constexpr uint8_t kRight = 77;
}  // namespace scan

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
