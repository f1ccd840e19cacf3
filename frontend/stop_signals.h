// SPDX-License-Identifier: GPL-3.0-or-later
// The stop signals (Ctrl-C in the terminal that started the program, kill, hang-up) noted
// while a front-end that waits on its own is open, so that the program ends with
// Interrupted at its next wait, poll or frame, never in the middle of a write.
#pragma once

#include <signal.h>

#include <iterator>

#include "rules/signals.h"

namespace mode13 {

class StopSignals {
 public:
  // From now on the stop signals are noted. One the caller chose to ignore (nohup, a shell's
  // trap '') stays ignored. The handler does not restart system calls, so a waiting read
  // returns at once.
  StopSignals();
  // Back to the handlers there were before, with nothing noted.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The signal noted since the last call, or 0; taking it clears it.
  static int Take();

 private:
  struct sigaction saved_[std::size(rules::kStopSignals)] {};
};

}  // namespace mode13
