// SPDX-License-Identifier: GPL-3.0-or-later
// The one interface through which the machine shows itself and takes keys.
#pragma once

#include <string_view>

#include "machine/pc/keyboard.h"
#include "machine/pc/video.h"

namespace mode13 {

class Machine;

class Frontend {
 public:
  virtual ~Frontend() = default;
  virtual DisplayKind Display() const = 0;
  // The program waits for a key and the queue is empty: push at least one key into
  // machine.keyboard, or throw InputEnded when no key will ever come.
  virtual void WaitForKey(Machine& machine, KeyWait why) = 0;
  // The program looks for a key without waiting: push any keys that are ready. Never blocks.
  virtual void PollKeys(Machine& machine) = 0;
  // Show the screen as the machine now holds it.
  virtual void Present(const Machine& machine) = 0;
  virtual void Bell() = 0;
  virtual void Tone(unsigned hertz, double seconds) = 0;
  // The program has ended: leave its last screen where the user can see it.
  virtual void Finish(const Machine& machine) = 0;
  // A signal interrupted a host call: throw Interrupted if it asked the program to stop.
  // A front-end that leaves the signals their default action has nothing to do.
  virtual void CheckStop() {}
  // The host's own line, in plain words and UTF-8, shown outside the PC's screen (never over
  // a cell of it) until the next one; an empty line takes it away.
  virtual void ShowHostLine(std::string_view) {}
};

}  // namespace mode13
