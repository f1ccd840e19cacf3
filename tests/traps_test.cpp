// SPDX-License-Identifier: GPL-3.0-or-later
// Error traps, the message box path and the exit sequence.
#include "screens/traps.h"

#include <gtest/gtest.h>

#include "app/startup.h"
#include "test_pc.h"

namespace mode13 {
namespace {

using testing::Repeat;
using testing::ScreenLine;
using testing::TestPc;

TEST(ErrorMessageFor, Table) {
  struct Case {
    int16_t code;
    const char* message;
  };
  const Case cases[] = {
      {64, " Bad Pathname or Filename ! "},
      {68, " Bad Pathname or Filename ! "},
      {61, " Drive/Directory FULL ! "},
      {53, " Path or File not found. "},
      {75, " Path or File not found. "},
      {76, " Path or File not found. "},
      {52, " Incorrect file format ! "},
      {54, " Incorrect file format ! "},
      {25, "Check Disk."},
      {57, "Check Disk."},
      {71, "Check Disk."},
      {72, "Check Disk."},
      {70, " Locked File ??? "},
      {5, " Could not access file !"},
      {7, " Could not access file !"},
      {51, " Could not access file !"},
      {0, " Could not access file !"},
  };
  for (const Case& c : cases) {
    // Seeded with text that matches no row, so a code whose message were left unset would fail
    // instead of passing by chance.
    std::string message = "left over";
    ErrorMessageFor(message, c.code);
    EXPECT_EQ(message, c.message) << c.code;
  }
}

// The program with a stand-in for the dialogue; a key for start-up, one for the message.
struct RunPc : TestPc {
  // The whole run happens inside the constructor, so a test sees the state after the exit
  // sequence; what was on screen earlier survives in fe.screens_at_waits. An exception leaving
  // RunConverter would leave no object to inspect.
  explicit RunPc(Step dialogue, DisplayKind display = {false, true}) : TestPc(display) {
    fe.Type("  ");
    status = RunConverter(s, dialogue);
  }
  int status;
};

TEST(ErrorTrap, ShowsTheErrorsMessageThenEndsThroughTheExitSequence) {
  RunPc pc([](State&) { throw RuntimeError(70); });
  EXPECT_EQ(pc.status, exit_status::kRefused);
  EXPECT_EQ(pc.fe.bells, 1);
  // Wait 0 is the start-up key, wait 1 the message box.
  ASSERT_EQ(pc.fe.screens_at_waits.size(), 2u);
  const std::string& box = pc.fe.screens_at_waits[1];
  // The left margin is 37 minus half the message length, rounded down: 17 characters here give 37
  // - 8 = 29 blanks. The box adds a blank and a border on either side, 21 columns in all.
  EXPECT_EQ(ScreenLine(box, 13), std::string(29, ' ') + "┌───────────────────┐");
  EXPECT_EQ(ScreenLine(box, 14), std::string(29, ' ') + "│  Locked File ???  │");
  EXPECT_EQ(ScreenLine(box, 15), std::string(29, ' ') + "└───────────────────┘");
  for (int r : {8, 9, 12, 16, 23}) EXPECT_EQ(ScreenLine(box, r), "") << r;
  EXPECT_EQ(ScreenLine(box, 1), "╔" + Repeat("═", 77) + "╗");
  // By now the box has been wiped from the live screen, which is why its picture was taken from
  // the wait above.
  EXPECT_EQ(pc.machine.console.row(), 22);
  EXPECT_EQ(pc.machine.video.RowText(14), "");
}

TEST(ErrorTrap, CheckDiskBoxIsThirteenWide) {
  RunPc pc([](State&) { throw RuntimeError(71); });
  // Thirteen counts the inside: 11 characters and two blanks. The margin is 37 - 5 = 32.
  EXPECT_EQ(ScreenLine(pc.fe.screens_at_waits[1], 14), std::string(32, ' ') + "│ Check Disk. │");
}

TEST(ErrorTrap, AnExtendedKeyDismissesTheBox) {
  TestPc pc;
  pc.fe.Type(" ");
  pc.fe.Extended(scan::kUp);
  int status = RunConverter(pc.s, [](State&) { throw RuntimeError(61); });
  EXPECT_EQ(status, exit_status::kRefused);
  // The cursor key has to be consumed whole, with nothing of it left queued.
  EXPECT_EQ(pc.fe.keys_left(), 0u);
}

TEST(ShowMessageAndExit, ARefusalEndsWithItsOwnText) {
  RunPc pc([](State& s) {
    s.MessageText = "Bad GIF separator !";
    ShowMessageAndExit(s);
  });
  EXPECT_EQ(pc.status, exit_status::kRefused);
  EXPECT_EQ(ScreenLine(pc.fe.screens_at_waits[1], 14),
            std::string(28, ' ') + "│ Bad GIF separator ! │");
}

TEST(ShowMessageAndExit, AnErrorOnTheWayOutOfARefusalIsTrappedOnce) {
  // A message too long for the screen makes the box fail with error 5; the trap then shows
  // that error's own message.
  TestPc pc;
  // One key more than the two expected waits: if the failed box did wait, it would find a key and
  // show up as a third screen.
  pc.fe.Type("   ");
  int status = RunConverter(pc.s, [](State& s) {
    // With 78 characters the margin would be 37 - 39 = -2, off the screen.
    s.MessageText = std::string(78, 'x');
    ShowMessageAndExit(s);
  });
  EXPECT_EQ(status, exit_status::kRefused);
  EXPECT_EQ(pc.fe.screens_at_waits.size(), 2u);
  EXPECT_EQ(ScreenLine(pc.fe.screens_at_waits.back(), 14),
            std::string(25, ' ') + "│  Could not access file ! │");
}

// A keyboard whose second wait fails, as a device would.
struct FailingKeyboard : ScriptedFrontend {
  void WaitForKey(Machine& machine, KeyWait why) override {
    // Throws before the scripted wait, so no key is taken. A third wait would work again, so a
    // program that trapped error 57 could run on to FAIL().
    if (++waits == 2) throw RuntimeError(57);
    ScriptedFrontend::WaitForKey(machine, why);
  }
  int waits = 0;
};

TEST(ErrorTrap, ASecondErrorIsNotTrappedAgain) {
  // Built by hand because TestPc holds a plain ScriptedFrontend; the machine refers to fe and the
  // state to the machine, hence this order.
  FailingKeyboard fe;
  Machine machine(fe, std::make_unique<VirtualClock>());
  State s(machine);
  fe.Type("  ");
  try {
    RunConverter(s, [](State&) { throw RuntimeError(53); });
    FAIL() << "the second error was trapped";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), 57);
  }
  // Error 57 escaped during the wait, before the box was cleared, so the first error's message is
  // still on the live screen.
  EXPECT_EQ(machine.video.RowText(14), std::string(25, ' ') + "│  Path or File not found.  │");
}

TEST(ExitProgram, FromTheGraphicsScreenBackToText) {
  RunPc pc([](State& s) {
    s.pc.video.SetMode(video_mode::kGraphics);
    throw RuntimeError(61);
  });
  EXPECT_EQ(pc.status, exit_status::kRefused);
  EXPECT_EQ(pc.machine.video.mode(), video_mode::kColourText);
  EXPECT_EQ(pc.machine.console.view_bottom(), 25);
  EXPECT_EQ(pc.machine.video.RowText(7), "╚" + Repeat("═", 77) + "╝");
}

TEST(ExitProgram, MonochromeAdapterKeepsItsModeAndClearsTheWholeScreen) {
  RunPc pc(
      [](State& s) {
        // Text on the bottom row reveals a clearing that stops short of it.
        s.pc.console.Locate(25, 1);
        s.pc.console.Print("row 25");
        ExitProgram(s);
      },
      {true, false});
  EXPECT_EQ(pc.status, exit_status::kNormal);
  EXPECT_EQ(pc.machine.video.mode(), video_mode::kMonoText);
  EXPECT_EQ(pc.machine.video.RowText(25), "");
  EXPECT_EQ(pc.machine.console.row(), 22);
}

TEST(StartupTrap, FailedGraphicsTrialOnlySetsNoGraphics) {
  TestPc pc({false, false});
  pc.fe.Type(" ");
  EXPECT_EQ(RunConverter(pc.s, [](State& st) { ExitProgram(st); }), exit_status::kNormal);
  EXPECT_EQ(pc.s.NoGraphics, 1);
  EXPECT_EQ(pc.s.MonoAdapter, 0);
  // Just the start-up wait: the failed trial showed no message box, and the dialogue still ran to
  // a normal exit.
  EXPECT_EQ(pc.fe.screens_at_waits.size(), 1u);
}

}  // namespace
}  // namespace mode13
