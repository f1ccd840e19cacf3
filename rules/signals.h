// SPDX-License-Identifier: GPL-3.0-or-later
// The signals that ask a program of the suite to stop: Ctrl-C, kill, hang-up. Whoever
// catches them ends the program as they would have, once its files are safe.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>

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

// Files a program made aside and has not placed yet, which a stop signal removes before it
// ends the program as it would have. The names are kept in fixed slots of plain characters,
// as a signal's handler may touch nothing else.
class RemovedOnStop {
 public:
  // The slot that now names path, or -1 when the path is too long or every slot is in use
  // (that file is then left behind by a signal, never another one removed).
  static int Name(std::string_view path) {
    if (path.size() >= kPathBytes) return -1;
    for (int i = 0; i < kSlots; ++i) {
      if (used_[i] == 0) {
        std::memcpy(path_[i], path.data(), path.size());
        path_[i][path.size()] = '\0';
        used_[i] = 1;
        return i;
      }
    }
    return -1;
  }
  static void Forget(int slot) {
    if (slot >= 0 && slot < kSlots) used_[slot] = 0;
  }
  // Makes the removal the handler of these signals; with only_unhandled, only of those that
  // still end the program at once, so that a program's own handling is kept.
  static void Handle(std::span<const int> signals, bool only_unhandled) {
    for (int signal : signals) {
      struct sigaction now {};
      if (only_unhandled && (sigaction(signal, nullptr, &now) != 0 ||
                             (now.sa_flags & SA_SIGINFO) != 0 || now.sa_handler != SIG_DFL)) {
        continue;
      }
      struct sigaction action {};
      action.sa_handler = RemoveAndEnd;
      sigemptyset(&action.sa_mask);
      sigaction(signal, &action, nullptr);
    }
  }

 private:
  static constexpr int kSlots = 16;
  static constexpr std::size_t kPathBytes = 4096;

  static void RemoveAndEnd(int signal) {
    const int saved = errno;
    for (int i = 0; i < kSlots; ++i) {
      if (used_[i] != 0) unlink(path_[i]);
    }
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigaction(signal, &action, nullptr);
    raise(signal);  // delivered as soon as the handler returns
    errno = saved;
  }

  inline static char path_[kSlots][kPathBytes];
  inline static volatile sig_atomic_t used_[kSlots];
};

}  // namespace mode13::rules
