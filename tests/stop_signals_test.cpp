// SPDX-License-Identifier: GPL-3.0-or-later
// The stop signals: noted by a front-end while it is open, held while files take their names.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <iterator>

#include "frontend/stop_signals.h"
#include "rules/signals.h"

namespace mode13 {
namespace {

volatile sig_atomic_t g_seen[NSIG];

extern "C" void Count(int signal) {
  g_seen[signal] = g_seen[signal] + 1;
}

// Counts each stop signal while it lives; the handlers before it come back at its end.
class Counting {
 public:
  Counting() {
    struct sigaction action {};
    action.sa_handler = Count;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 3; ++i) {
      g_seen[rules::kStopSignals[i]] = 0;
      sigaction(rules::kStopSignals[i], &action, &saved_[i]);
    }
  }
  ~Counting() {
    for (int i = 0; i < 3; ++i) sigaction(rules::kStopSignals[i], &saved_[i], nullptr);
  }

 private:
  struct sigaction saved_[3];
};

TEST(StopSignals, AreCtrlCKillAndHangUp) {
  const int kExpected[] = {SIGINT, SIGTERM, SIGHUP};
  ASSERT_EQ(std::size(rules::kStopSignals), std::size(kExpected));
  for (int signal : kExpected) {
    EXPECT_NE(std::find(std::begin(rules::kStopSignals), std::end(rules::kStopSignals), signal),
              std::end(rules::kStopSignals))
        << signal;
  }
}

TEST(StopSignals, HeldUntilTheFilesAreInPlace) {
  Counting counting;
  {
    rules::StopSignalsHeld held;
    for (int signal : rules::kStopSignals) {
      raise(signal);
      EXPECT_EQ(g_seen[signal], 0) << signal;
    }
  }
  for (int signal : rules::kStopSignals) EXPECT_EQ(g_seen[signal], 1) << signal;
}

TEST(StopSignals, NotedWhileAFrontEndIsOpenThenGivenBack) {
  Counting counting;
  {
    StopSignals noted;
    for (int signal : rules::kStopSignals) {
      raise(signal);
      EXPECT_EQ(StopSignals::Take(), signal);
      EXPECT_EQ(StopSignals::Take(), 0) << "taking a signal clears it";
      EXPECT_EQ(g_seen[signal], 0) << signal;
    }
    raise(SIGHUP);
  }
  EXPECT_EQ(StopSignals::Take(), 0) << "nothing noted outlives the front-end";
  for (int signal : rules::kStopSignals) {
    raise(signal);
    EXPECT_EQ(g_seen[signal], 1) << "the earlier handler is back for " << signal;
  }
}

TEST(StopSignals, OneTheCallerIgnoresStaysIgnored) {
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGHUP, &ignore, &before);
  {
    StopSignals noted;
    raise(SIGHUP);
    EXPECT_EQ(StopSignals::Take(), 0);
  }
  struct sigaction now {};
  sigaction(SIGHUP, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  sigaction(SIGHUP, &before, nullptr);
}

}  // namespace
}  // namespace mode13
