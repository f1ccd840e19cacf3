// SPDX-License-Identifier: GPL-3.0-or-later
#include "frontend/stop_signals.h"

namespace mode13 {

namespace {

// Holds the latest stop signal in one variable shared by all instances: the handler sets it, Take
// reads and clears it, and the destructor puts the saved handlers back.
volatile sig_atomic_t g_pending_signal = 0;

extern "C" void NoteStopSignal(int signal) {
  g_pending_signal = signal;
}

}  // namespace

StopSignals::StopSignals() {
  struct sigaction action {};
  action.sa_handler = NoteStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (size_t i = 0; i < std::size(rules::kStopSignals); ++i) {
    sigaction(rules::kStopSignals[i], &action, &saved_[i]);
    // The old setting is known only once the call above has replaced it, so SIG_IGN is put back
    // afterwards.
    if (saved_[i].sa_handler == SIG_IGN) sigaction(rules::kStopSignals[i], &saved_[i], nullptr);
  }
  g_pending_signal = 0;
}

StopSignals::~StopSignals() {
  for (size_t i = 0; i < std::size(rules::kStopSignals); ++i) {
    sigaction(rules::kStopSignals[i], &saved_[i], nullptr);
  }
  g_pending_signal = 0;
}

int StopSignals::Take() {
  const int signal = g_pending_signal;
  g_pending_signal = 0;
  return signal;
}

}  // namespace mode13
