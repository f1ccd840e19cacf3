// SPDX-License-Identifier: GPL-3.0-or-later
// The front-end of the tests: keys from a list, everything the machine shows kept for
// inspection.
#pragma once

#include <string>
#include <vector>

#include "machine/frontend.h"
#include "machine/pc/keyboard.h"

namespace mode13 {

class ScriptedFrontend : public Frontend {
 public:
  explicit ScriptedFrontend(DisplayKind display = {false, true}) : display_(display) {}

  // Keys the program will read, in order. Text is typed one character per key.
  void Type(const std::string& text);
  void Press(Key key) { keys_.push_back(key); }
  void Extended(uint8_t scan) { keys_.push_back(Key::Extended(scan)); }
  size_t keys_left() const { return keys_.size() - next_; }

  DisplayKind Display() const override { return display_; }
  // Hands over the next key; throws InputEnded when the list is used up.
  void WaitForKey(Machine& machine, KeyWait why) override;
  // A poll hands over the next key too, so that a polling loop sees the whole list.
  void PollKeys(Machine& machine) override;
  void Present(const Machine& machine) override;
  void Bell() override { ++bells; }
  void Tone(unsigned hertz, double seconds) override { tones.push_back({hertz, seconds}); }
  void Finish(const Machine& machine) override;
  void ShowHostLine(std::string_view line) override { host_lines.emplace_back(line); }

  struct ToneRecord {
    unsigned hertz;
    double seconds;
  };
  int bells = 0;
  std::vector<ToneRecord> tones;
  int presents = 0;
  bool finished = false;
  // The text screen (UTF-8, 25 lines) at each wait for a key, in order, and at the end.
  std::vector<std::string> screens_at_waits;
  std::string final_screen;
  // Every host line shown, in order (empty ones too).
  std::vector<std::string> host_lines;

 private:
  DisplayKind display_;
  std::vector<Key> keys_;
  size_t next_ = 0;
};

}  // namespace mode13
