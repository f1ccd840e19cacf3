// SPDX-License-Identifier: GPL-3.0-or-later
// The stop signals: noted by a front-end while it is open, held while files take their names.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "frontend/stop_signals.h"
#include "rules/placing.h"
#include "rules/signals.h"
#include "tests/temp_dir.h"

namespace mode13 {
namespace {

// Raises real signals in the test process to see where they end up, and checks the rename that
// refuses a taken name. Counting installs a handler that tallies into this array, indexed by
// signal number, so a test can tell whether a signal reached the earlier handler or was kept from
// it. Counting has to be built before the object under test and outlive it, since that object is
// expected to give back the handlers it found. The case that ends a process by a signal runs in a
// forked child.
volatile sig_atomic_t g_seen[NSIG];

extern "C" void Count(int signal) {
  g_seen[signal] = g_seen[signal] + 1;
}

// Counts each stop signal while it lives; the handlers before it come back at its end.
class Counting {
 public:
  Counting() {
    // Zeroed flags mean the handler stays installed after a signal has been delivered.
    struct sigaction action {};
    action.sa_handler = Count;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 3; ++i) {
      // The tally is cleared before its handler goes in, so each test starts from 0.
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
  // Equal sizes together with every expected signal being found make the two sets the same,
  // whatever their order.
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
      // An unblocked signal would have run its handler before raise returned, so a tally of 0
      // shows it is held.
      raise(signal);
      EXPECT_EQ(g_seen[signal], 0) << signal;
    }
  }
  // Leaving the block released the held signals, and each arrived exactly once.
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
    // Deliberately not taken, so that one signal is still noted when the object ends.
    raise(SIGHUP);
  }
  EXPECT_EQ(StopSignals::Take(), 0) << "nothing noted outlives the front-end";
  for (int signal : rules::kStopSignals) {
    raise(signal);
    EXPECT_EQ(g_seen[signal], 1) << "the earlier handler is back for " << signal;
  }
}

TEST(StopSignals, OneTheCallerIgnoresStaysIgnored) {
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGHUP, &ignore, &before);
  {
    StopSignals noted;
    raise(SIGHUP);
    EXPECT_EQ(StopSignals::Take(), 0);
  }
  struct sigaction now {};
  // With no new action given, sigaction only reports the present one.
  sigaction(SIGHUP, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  // The test process is shared, so the disposition found at the start is put back.
  sigaction(SIGHUP, &before, nullptr);
}

// A stop signal removes the files still named aside, and only those, then ends the program
// by that signal; a signal someone else handles is left to them when only the unhandled
// are taken over. Run in a child, which the signal ends.
TEST(StopSignals, RemoveTheFilesNamedAsideThenEndTheProgram) {
  const testing::TempDir dir(testing::TempDir::Current::kNo);
  const std::string named = (dir.path() / "named").string();
  const std::string forgotten = (dir.path() / "forgotten").string();
  // Only {true, true} survives: SIGTERM was already ignored and only unhandled signals are taken
  // over, so the child reaches _exit and "named" stays. With {true, false} the ignored signal is
  // taken over all the same.
  struct Case {
    bool handled_before;
    bool only_unhandled;
    bool ends_by_signal;
  } const kCases[] = {
      {false, false, true}, {false, true, true}, {true, true, false}, {true, false, true}};
  for (const Case& c : kCases) {
    // Written anew each round, as the round before may have removed "named".
    dir.Write("named", "x");
    dir.Write("forgotten", "x");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (c.handled_before) signal(SIGTERM, SIG_IGN);
      rules::RemovedOnStop::Name(named);
      rules::RemovedOnStop::Forget(rules::RemovedOnStop::Name(forgotten));
      rules::RemovedOnStop::Handle(rules::kStopSignals, c.only_unhandled);
      raise(SIGTERM);
      // _exit runs no destructors, so the child does not remove the directory the parent still
      // uses.
      _exit(0);
    }
    int status = 0;
    // The files are looked at only after the child has ended.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string what = std::to_string(c.handled_before) + std::to_string(c.only_unhandled);
    EXPECT_EQ(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM, c.ends_by_signal) << what;
    EXPECT_EQ(std::filesystem::exists(named), !c.ends_by_signal) << what;
    EXPECT_TRUE(std::filesystem::exists(forgotten)) << what;
  }
}

TEST(NoReplaceRename, TakesAFreeNameAndNeverATakenOne) {
  const testing::TempDir dir(testing::TempDir::Current::kNo);
  const auto at = [&](const char* name) { return (dir.path() / name).string(); };
  const auto bytes = [&](const char* name) {
    std::ifstream in(dir.path() / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  dir.Write("aside", "new");
  dir.Write("taken", "old");
  EXPECT_EQ(rules::RenameWithoutReplacing(at("aside").c_str(), at("taken").c_str()), EEXIST);
  EXPECT_EQ(bytes("taken"), "old");
  EXPECT_EQ(bytes("aside"), "new");
  EXPECT_EQ(rules::RenameWithoutReplacing(at("aside").c_str(), at("free").c_str()), 0);
  EXPECT_EQ(bytes("free"), "new");
  EXPECT_FALSE(std::filesystem::exists(at("aside")));
  // The source has already moved to "free", so its old name is gone.
  EXPECT_EQ(rules::RenameWithoutReplacing(at("aside").c_str(), at("other").c_str()), ENOENT);
}

}  // namespace
}  // namespace mode13
