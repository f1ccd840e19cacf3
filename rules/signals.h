// SPDX-License-Identifier: GPL-3.0-or-later
// The signals that ask a program of the suite to stop: Ctrl-C, kill, hang-up. Whoever
// catches them ends the program as they would have, once its files are safe.
#pragma once

#include <signal.h>

#include <span>

namespace mode13::rules {

inline constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// While it lives, the stop signals wait: a program that places files finds them all placed
// or none when it is stopped.
class StopSignalsHeld {
 public:
  StopSignalsHeld() : StopSignalsHeld(kStopSignals) {}
  // A program with more signals that stop it holds those too.
  explicit StopSignalsHeld(std::span<const int> signals) {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : signals) sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &saved_);
  }
  ~StopSignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace mode13::rules
