// SPDX-License-Identifier: GPL-3.0-or-later
#include "frontend/scripted.h"

#include "machine/machine.h"
#include "machine/runtime/errors.h"

namespace mode13 {

// Plays back a list of keys: Type adds to its end, while waits and polls take from it through one
// shared index.
void ScriptedFrontend::Type(const std::string& text) {
  for (char c : text) keys_.push_back(Key::Char(static_cast<uint8_t>(c)));
}

void ScriptedFrontend::WaitForKey(Machine& machine, KeyWait why) {
  if (why != KeyWait::kLineMore) screens_at_waits.push_back(machine.video.ScreenText());
  // The screen is recorded before this check, so the wait that finds the list used up still leaves
  // its screen.
  if (next_ >= keys_.size()) throw InputEnded{};
  machine.keyboard.Push(keys_[next_++]);
}

void ScriptedFrontend::PollKeys(Machine& machine) {
  if (next_ >= keys_.size()) throw InputEnded{};
  machine.keyboard.Push(keys_[next_++]);
}

void ScriptedFrontend::Present(const Machine&) {
  ++presents;
}

void ScriptedFrontend::Finish(const Machine& machine) {
  finished = true;
  final_screen = machine.video.ScreenText();
}

}  // namespace mode13
