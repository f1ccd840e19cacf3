// SPDX-License-Identifier: GPL-3.0-or-later
// The runtime's console on the stand-in PC.
#include "machine/runtime/console.h"

#include <gtest/gtest.h>

#include <cmath>

#include "screens/screen.h"
#include "machine/runtime/errors.h"
#include "test_pc.h"

namespace mode13 {
namespace {

using testing::Repeat;
using testing::TestPc;

TEST(Console, LocateOffTheScreenIsIllegalFunctionCall) {
  struct Case {
    int row, column;
    bool ok;
  };
  for (const Case& c : {Case{1, 1, true}, Case{25, 80, true}, Case{0, 1, false}, Case{26, 1, false},
                        Case{1, 0, false}, Case{1, 81, false}, Case{-3, 5, false}}) {
    TestPc pc;
    if (c.ok) {
      pc.machine.console.Locate(c.row, c.column);
      EXPECT_EQ(pc.machine.console.row(), c.row);
    } else {
      try {
        pc.machine.console.Locate(c.row, c.column);
        ADD_FAILURE() << c.row << "," << c.column;
      } catch (const RuntimeError& e) {
        EXPECT_EQ(e.code(), 5);
      }
    }
  }
}

TEST(Console, PrintWrapsAtColumn80AndScrollsTheViewport) {
  TestPc pc;
  Console& con = pc.machine.console;
  con.Locate(25, 1);
  con.Print("status");
  con.Locate(1, 1);
  con.PrintLine("first");
  con.Locate(24, 75);
  con.Color(14);
  con.Print("abcdefgh");                       // six fit on row 24, the rest wrap to a new line
  EXPECT_EQ(pc.machine.video.RowText(1), "");  // scrolled away
  EXPECT_EQ(pc.machine.video.RowText(23), std::string(74, ' ') + "abcdef");
  EXPECT_EQ(pc.machine.video.RowText(24), "gh");
  EXPECT_EQ(pc.machine.video.RowText(25), "status");  // outside the viewport
  EXPECT_EQ(pc.Attr(24, 1), 0x0E);
  EXPECT_EQ(con.row(), 24);
  EXPECT_EQ(con.column(), 3);
}

TEST(Console, BellTakesNoCell) {
  TestPc pc;
  pc.machine.console.Locate(3, 3);
  pc.machine.console.Print("a\ab");
  EXPECT_EQ(pc.fe.bells, 1);
  EXPECT_EQ(pc.machine.video.RowText(3), "  ab");
}

TEST(Console, LineInputEchoesAndEdits) {
  struct Case {
    std::string typed;
    std::string line;
  };
  for (const Case& c : {Case{"photo\r", "photo"}, Case{"ab\bc\r", "ac"}, Case{"\b\bx\r", "x"},
                        Case{"junk\x1bpic\r", "pic"}, Case{"\r", ""}}) {
    TestPc pc;
    pc.fe.Type(c.typed);
    pc.machine.console.Color(14);
    pc.machine.console.Locate(10, 11);
    pc.machine.console.Print("INPUT  FILEname (no ext):");
    EXPECT_EQ(pc.machine.console.LineInput(), c.line);
    EXPECT_EQ(pc.machine.video.RowText(10),
              std::string(10, ' ') + "INPUT  FILEname (no ext):" + c.line);
    if (!c.line.empty()) {
      EXPECT_EQ(pc.Attr(10, 36), 0x0E);
    }
    EXPECT_EQ(pc.machine.console.row(), 11);
    EXPECT_EQ(pc.machine.console.column(), 1);
    EXPECT_EQ(pc.fe.screens_at_waits.size(), 1u);  // one wait per line, not per key
  }
}

// A name typed past column 80 goes on at column 1 of the next row; Backspace and Esc take
// it back across that edge, to column 80 of the row above, even after the viewport has
// scrolled under it.
TEST(Console, LineInputErasesBackAcrossTheRowEdge) {
  const std::string prompt = "INPUT  FILEname (no ext):";      // columns 11 to 35
  const std::string full = Repeat("0123456789", 4) + "abcde";  // columns 36 to 80
  struct Case {
    int row;
    std::string typed;
    std::string line;
    int first_row;  // where the prompt is once the line is in
    std::vector<std::string> rows;
  };
  const Case kCases[] = {
      {10,
       full + "Z\b\byz\r",
       full.substr(0, 44) + "yz",
       10,
       {std::string(10, ' ') + prompt + full.substr(0, 44) + "y", "z", ""}},
      {10,
       full + "Z\b\b\b\b\r",
       full.substr(0, 42),
       10,
       {std::string(10, ' ') + prompt + full.substr(0, 42), "", ""}},
      {10, full + "Z\x1bok\r", "ok", 10, {std::string(10, ' ') + prompt + "ok", "", ""}},
      // At the foot of the viewport the row edge scrolls the prompt up a row.
      {24,
       full + "Z\b\byz\r",
       full.substr(0, 44) + "yz",
       22,
       {std::string(10, ' ') + prompt + full.substr(0, 44) + "y", "z", ""}},
  };
  for (const Case& c : kCases) {
    TestPc pc;
    pc.fe.Type(c.typed);
    pc.machine.console.Color(14);
    pc.machine.console.Locate(c.row, 11);
    pc.machine.console.Print(prompt);
    EXPECT_EQ(pc.machine.console.LineInput(), c.line) << c.row << " " << c.line;
    EXPECT_EQ(pc.Seen(c.first_row, c.first_row + 2), c.rows) << c.row << " " << c.line;
  }
}

TEST(Console, LineInputIgnoresExtendedKeysAndStopsAt255) {
  TestPc pc;
  pc.fe.Extended(scan::kLeft);
  pc.fe.Type(std::string(300, 'a') + "\r");
  EXPECT_EQ(pc.machine.console.LineInput(), std::string(255, 'a'));
}

TEST(Console, KeyReads) {
  TestPc pc;
  pc.fe.Type("y");
  pc.fe.Extended(scan::kUp);
  pc.fe.Type("n");
  pc.fe.Extended(scan::kDown);
  Console& con = pc.machine.console;
  EXPECT_EQ(con.WaitKey(), "y");
  EXPECT_EQ(con.WaitKey(), std::string(1, '\0'));  // the scan code goes with it
  EXPECT_EQ(con.Inkey(), "n");
  EXPECT_EQ(con.Inkey(), std::string("\0P", 2));
  EXPECT_THROW(con.WaitKey(), InputEnded);
}

TEST(Video, GraphicsModeNeedsAGraphicsDisplay) {
  TestPc without({false, false});
  try {
    without.machine.video.SetMode(video_mode::kGraphics);
    FAIL();
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), 5);
  }
  EXPECT_EQ(without.machine.video.mode(), video_mode::kColourText);

  TestPc with;
  with.machine.memory.SetByte(0xA0000 + 63999, 9);
  with.machine.video.SetMode(video_mode::kGraphics);
  EXPECT_TRUE(with.machine.video.graphics());
  EXPECT_EQ(with.machine.memory.Byte(0xA0000 + 63999), 0);
}

TEST(Video, RetraceBitFollowsTheClock) {
  TestPc pc;
  int changes = 0;
  uint8_t last = pc.machine.In(0x3DA) & 1;
  double t0 = pc.clock().Seconds();
  while (pc.clock().Seconds() - t0 < 100 / kLineRate) {
    uint8_t bit = pc.machine.In(0x3DA) & 1;
    if (bit != last) ++changes;
    last = bit;
  }
  EXPECT_NEAR(changes, 200, 8);  // in and out of retrace once per scan line
  EXPECT_EQ(pc.machine.In(0x60), 0xFF);
}

// The time of day goes round at midnight as fmod would take it round, to the hundredth below.
TEST(VirtualClock, TimeOfDayWrapsAtMidnightToTheHundredth) {
  struct Case {
    double set, advance;
  };
  for (const Case& c : {Case{0, 0}, Case{86399.99, 0}, Case{86399.995, 0.01}, Case{86399, 1},
                        Case{86399, 1.25}, Case{43200.5, 86400 * 3 + 0.07}, Case{1e-9, 1e6},
                        Case{86400 - 1e-7, 86400 * 1000.0}}) {
    VirtualClock clock;
    clock.SetTimeOfDay(c.set);
    clock.Advance(c.advance);
    const double expected =
        std::floor(std::fmod(c.set + c.advance, 86400.0) * 100.0) / 100.0;
    EXPECT_EQ(clock.TimeOfDay(), expected) << c.set << " + " << c.advance;
  }
}

// Clocks that count the machine's reads of the status port.
class CountedPacedClock : public VirtualClock {
 public:
  explicit CountedPacedClock(int* reads) : reads_(reads) {}
  void PortRead() override {
    ++*reads_;
    VirtualClock::PortRead();
  }

 private:
  int* reads_;
};

class CountedUnwatchedClock : public UnwatchedClock {
 public:
  explicit CountedUnwatchedClock(int* reads) : reads_(reads) {}
  double Seconds() override {
    ++*reads_;
    return UnwatchedClock::Seconds();
  }
  void PortRead() override { ++*reads_; }

 private:
  int* reads_;
};

TEST(Video, AnUnwatchedDisplayDrawsTheSameScreenWithoutWaiting) {
  // A box that opens out waits for a retrace before each cell; with nobody watching, each
  // wait ends at its first read, and the screen is the paced machine's, cell for cell.
  ScriptedFrontend fe;
  int paced_reads = 0, unwatched_reads = 0;
  Machine paced(fe, std::make_unique<CountedPacedClock>(&paced_reads));
  Machine unwatched(fe, std::make_unique<CountedUnwatchedClock>(&unwatched_reads));
  State paced_state(paced), unwatched_state(unwatched);
  paced_reads = unwatched_reads = 0;
  EXPECT_GT(DrawBox(paced_state, 10, 5, 70, 20, 2, 1, colour::kQuestion, 1), 1);
  EXPECT_GT(DrawBox(unwatched_state, 10, 5, 70, 20, 2, 1, colour::kQuestion, 1), 1);
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(unwatched.video.RowBytes(row), paced.video.RowBytes(row)) << "row " << row;
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(unwatched.video.AttributeAt(row, column), paced.video.AttributeAt(row, column));
    }
  }
  // The paced machine takes several reads to see each retrace come; the unwatched one never
  // asks its clock at all.
  EXPECT_GT(paced_reads, 0);
  EXPECT_EQ(unwatched_reads, 0);
}

}  // namespace
}  // namespace mode13
