// SPDX-License-Identifier: GPL-3.0-or-later
// Text-screen operations, checked cell by cell.
#include "screens/screen.h"

#include <gtest/gtest.h>

#include "machine/runtime/errors.h"
#include "test_pc.h"

namespace mode13 {
namespace {

using testing::Repeat;
using testing::TestPc;

// The start column is 39 minus half the length, rounded down: 14 characters start at 39 - 7 = 32,
// and 77 start at 39 - 38 = 1, the longest text that fits.
TEST(CenterText, PlacesTextAndLeavesCursorOnNextRow) {
  struct Case {
    std::string text;
    int column;
  };
  for (const Case& c : {Case{"", 39}, Case{" Initializing ", 32},
                        Case{"  Press any key to continue.", 25}, Case{std::string(77, 'x'), 1}}) {
    TestPc pc;
    CenterText(pc.s, c.text, 14, 15);
    EXPECT_EQ(pc.machine.console.row(), 15) << c.text;
    EXPECT_EQ(pc.machine.console.column(), 1) << c.text;
    EXPECT_EQ(pc.machine.console.foreground(), 15);
    // Empty text leaves no cells to compare, but the cursor and colour checks above still apply to
    // it.
    if (c.text.empty()) continue;
    EXPECT_EQ(pc.Cells(14, c.column, c.column + int(c.text.size()) - 1), c.text);
    EXPECT_EQ(pc.Attr(14, c.column), 0x0F);
    // Text starting in column 1 has no cell to its left on the same row.
    if (c.column > 1) {
      EXPECT_EQ(pc.Cells(14, c.column - 1, c.column - 1), " ");
    }
  }
}

TEST(CenterText, TextTooLongForTheScreenIsIllegalFunctionCall) {
  TestPc pc;
  try {
    // One character more than the longest that fits: 39 - 78 / 2 is column 0, which is off the
    // screen.
    CenterText(pc.s, std::string(78, 'x'), 14, 15);
    FAIL() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), 5);
  }
}

TEST(MessageBox, FramesPaddedTextOneColumnRightOfCentre) {
  TestPc pc;
  // The 17 characters gain a space on each side, making 19 in columns 31 to 49, with the frame in
  // columns 30 and 50. CenterText's rule would start 19 characters at 39 - 9 = 30.
  MessageBox(pc.s, " Locked File ??? ", 14, 15);
  EXPECT_EQ(pc.Cells(13, 29, 51), " ┌───────────────────┐ ");
  EXPECT_EQ(pc.Cells(14, 29, 51), " │  Locked File ???  │ ");
  EXPECT_EQ(pc.Cells(15, 29, 51), " └───────────────────┘ ");
  for (int c = 30; c <= 50; ++c) {
    EXPECT_EQ(pc.Attr(13, c), 0x07);
    EXPECT_EQ(pc.Attr(15, c), 0x07);
  }
  EXPECT_EQ(pc.Attr(14, 30), 0x07);
  EXPECT_EQ(pc.Attr(14, 50), 0x07);
  // The bright attribute covers the padding spaces as well as the letters; the frame cells around
  // them stay 0x07.
  for (int c = 31; c <= 49; ++c) EXPECT_EQ(pc.Attr(14, c), 0x0F) << c;
  EXPECT_EQ(pc.machine.console.row(), 15);
}

TEST(MessageBox, SeventySixCharactersPutTheLeftEdgeAtTheEndOfTheRowAbove) {
  TestPc pc;
  MessageBox(pc.s, std::string(76, 'M'), 14, 15);
  // Padded to 78 characters, the text fills columns 1 to 78, which puts the right edge in column
  // 79 and the left edge in column 0.
  EXPECT_EQ(pc.Cells(14, 1, 79), " " + std::string(76, 'M') + " │");
  // Column 0 of rows 13, 14 and 15 is column 80 of the row above.
  EXPECT_EQ(pc.Cells(12, 80, 80), "┌");
  EXPECT_EQ(pc.Cells(13, 80, 80), "│");
  EXPECT_EQ(pc.Cells(14, 80, 80), "└");
}

TEST(MessageBox, SeventySevenCharactersStayWithinTheLineImages) {
  TestPc pc;
  MessageBox(pc.s, std::string(77, 'M'), 14, 15);
  // The padded text fills columns 1 to 79, so the frame would run from column 0 to column 80.
  // After 80 characters the bottom line has reached column 79, leaving column 80 blank.
  EXPECT_EQ(pc.Cells(14, 1, 79), " " + std::string(77, 'M') + " ");
  // The frame would be 81 wide: its line images stop at 80, losing the right-hand corner.
  EXPECT_EQ(pc.Cells(15), Repeat("─", 79) + " ");
}

TEST(DrawBox, OpeningOutFrameCounts) {
  // A frame of inner width W opens in ceil(floor((W - 1) / 2) / 3) frames, at least one.
  struct Case {
    int16_t left, top, right, bottom;
    int frames;
  };
  // Columns 31 to 49 give W = 19, so 9 / 3 = 3 frames; 30 to 51 give W = 22, so 10 / 3 rounds up
  // to 4. In the last case the width alone would give 1, and the 7 matches its 16 inner rows:
  // floor(15 / 2) = 7.
  for (const Case& c : {Case{40, 14, 40, 14, 1}, Case{40, 14, 41, 14, 1}, Case{31, 14, 49, 14, 3},
                        Case{30, 14, 51, 14, 4}, Case{2, 2, 78, 6, 13}, Case{10, 5, 12, 20, 7}}) {
    TestPc pc;
    EXPECT_EQ(DrawBox(pc.s, c.left, c.top, c.right, c.bottom, 1, 1, 7, 0), c.frames)
        << c.left << "," << c.top << "-" << c.right << "," << c.bottom;
  }
}

TEST(DrawBox, OpeningOutEndsAsTheSameFrameAsDrawingItOnce) {
  TestPc a, b;
  DrawBox(a.s, 20, 5, 41, 9, 2, 1, 15, 0);
  DrawBox(b.s, 20, 5, 41, 9, 2, 0, 15, 0);
  for (int r = 1; r <= 25; ++r) {
    // Comparing raw row bytes over the whole screen shows that the smaller frames drawn on the way
    // leave nothing behind.
    EXPECT_EQ(a.machine.video.RowBytes(r), b.machine.video.RowBytes(r)) << r;
  }
}

TEST(DrawBox, Styles) {
  struct Case {
    int16_t style;
    const char* top;
    const char* middle;
    const char* bottom;
  };
  // Style 9 draws the same frame as style 4, and style 0 draws blanks that still carry the
  // attribute.
  for (const Case& c : {Case{0, "    ", "    ", "    "}, Case{1, "┌──┐", "│  │", "└──┘"},
                        Case{2, "╔══╗", "║  ║", "╚══╝"}, Case{3, "╓──╖", "║  ║", "╙──╜"},
                        Case{4, "╒══╕", "│  │", "╘══╛"}, Case{9, "╒══╕", "│  │", "╘══╛"}}) {
    TestPc pc;
    // The coordinates name the inside of the box: columns 11 to 12 and rows 6 to 7 put the frame
    // in columns 10 and 13 and rows 5 and 8.
    DrawBox(pc.s, 11, 6, 12, 7, c.style, 0, 14, 1);
    EXPECT_EQ(pc.Cells(5, 10, 13), c.top) << c.style;
    EXPECT_EQ(pc.Cells(6, 10, 13), c.middle) << c.style;
    EXPECT_EQ(pc.Cells(7, 10, 13), c.middle) << c.style;
    EXPECT_EQ(pc.Cells(8, 10, 13), c.bottom) << c.style;
    EXPECT_EQ(pc.Cells(4, 10, 13), "    ");
    EXPECT_EQ(pc.Cells(9, 10, 13), "    ");
    EXPECT_EQ(pc.Attr(5, 10), 0x1E);
    EXPECT_EQ(pc.Attr(6, 11), 0x1E);
  }
}

TEST(DrawBox, AttributeFromForegroundAndBackground) {
  struct Case {
    int16_t fg, bg;
    uint8_t attribute;
  };
  // The background goes in the high four bits and the foreground in the low four; a foreground of
  // 16 or more sets bit 7. So 31 on 4 is 0x80 | 0x40 | 0x0F = 0xCF.
  for (const Case& c : {Case{0, 0, 0x00}, Case{7, 0, 0x07}, Case{15, 0, 0x0F}, Case{30, 0, 0x8E},
                        Case{31, 4, 0xCF}, Case{14, 1, 0x1E}}) {
    TestPc pc;
    DrawBox(pc.s, 5, 5, 6, 5, 1, 0, c.fg, c.bg);
    EXPECT_EQ(pc.Attr(4, 4), c.attribute) << c.fg << "/" << c.bg;
  }
}

TEST(DrawBox, ColourAdapterWaitsOneRetracePerCharacterMonochromeDoesNot) {
  // A 10 x 3 frame is 30 characters: on a colour adapter each waits for the start of the
  // next horizontal retrace, so the frame takes about 30 scan lines.
  TestPc colour({false, true});
  double t0 = colour.clock().Seconds();
  DrawBox(colour.s, 5, 5, 12, 5, 1, 0, 7, 0);
  double lines = (colour.clock().Seconds() - t0) * kLineRate;
  // The first wait may begin partway through a scan line, so 30 waits can take little more than 29
  // lines.
  EXPECT_GE(lines, 29.0);
  EXPECT_LE(lines, 31.5);

  TestPc mono({true, false});
  t0 = mono.clock().Seconds();
  DrawBox(mono.s, 5, 5, 12, 5, 1, 0, 7, 0);
  // Exact equality is intended: the simulated clock must not move at all.
  EXPECT_EQ(mono.clock().Seconds(), t0);
  EXPECT_EQ(mono.Cells(4, 4, 13), "┌────────┐");  // written into monochrome text memory
}

TEST(ClearArea, BlanksTheBandAndNothingElse) {
  TestPc pc;
  for (int r = 1; r <= 25; ++r) {
    pc.machine.console.Locate(r, 1);
    pc.machine.console.Print(std::string(80, 'x'));
  }
  // Rows 9 to 22 are the inside, so the frame falls on rows 8 and 23, and rows 7 and 24 must keep
  // their text.
  ClearArea(pc.s, 9, 22);
  EXPECT_EQ(pc.Cells(7), std::string(80, 'x'));
  EXPECT_EQ(pc.Cells(24), std::string(80, 'x'));
  for (int r = 8; r <= 23; ++r) {
    // RowText gives an empty string even for row 8, which holds line characters: attribute 0 is
    // black on black. The Cells check after the loop sees the characters themselves.
    EXPECT_EQ(pc.machine.video.RowText(r), "") << r;
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(pc.Attr(r, c), 0) << r << "," << c;
  }
  EXPECT_EQ(pc.Cells(8, 1, 3), "╔══");  // the invisible frame is there
  // With the frame on rows 1 and 25, this blanks the whole screen.
  ClearArea(pc.s, 2, 24);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(pc.machine.video.RowText(r), "") << r;
}

TEST(TitleBox, DrawsTheTitleBlockOnRowsOneToSeven) {
  TestPc pc;
  TitleBox(pc.s);
  EXPECT_EQ(pc.Cells(1, 1, 79), "╔" + Repeat("═", 77) + "╗");
  for (int r = 2; r <= 6; ++r) {
    EXPECT_EQ(pc.Cells(r, 1, 1), "║");
    EXPECT_EQ(pc.Cells(r, 79, 79), "║");
    EXPECT_EQ(pc.Attr(r, 1), 0x0F);
  }
  EXPECT_EQ(pc.Cells(7, 1, 1), "╚");
  EXPECT_EQ(pc.Cells(7, 79, 79), "╝");
  EXPECT_EQ(pc.Cells(8), std::string(80, ' '));
  EXPECT_EQ(pc.Cells(3, 4, 73), Repeat("═", 70));
  EXPECT_EQ(pc.Attr(3, 4), 0x07);
  std::string title = kTitleLine;
  // The same centring rule as CenterText, worked out from the string so that the test follows a
  // change of wording.
  int column = 39 - int(title.size()) / 2;
  EXPECT_EQ(pc.Cells(2, column, column + int(title.size()) - 1), title);
  EXPECT_EQ(pc.Attr(2, column), 0x0A);
  for (int i = 0; i < 3; ++i) {
    std::string notice = kNoticeLines[i];
    int col = 39 - int(notice.size()) / 2;
    // Column 1 belongs to the frame, so a notice must start at column 2 or later.
    EXPECT_GE(col, 2);
    EXPECT_EQ(pc.Cells(4 + i, col, col + int(notice.size()) - 1), notice);
    EXPECT_EQ(pc.Attr(4 + i, col), 0x08);
  }
  // The last notice is on row 6, and the cursor is left on the row after it.
  EXPECT_EQ(pc.machine.console.row(), 7);
}

}  // namespace
}  // namespace mode13
