// SPDX-License-Identifier: GPL-3.0-or-later
// The picture screen, its palette, the screen copy, the styled box and text on mode 13h.
#include "display/vga.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/startup.h"
#include "machine/pc/font.h"
#include "test_pc.h"

namespace mode13 {
namespace {

using testing::TestPc;

// A machine with graphics, its buffers obtained and published, and a palette of 40 colours
// (the rest of PaletteBuffer zero, as start-up leaves it).
struct Vga : TestPc {
  Vga() {
    ObtainBuffers(s);
    ClearBuffers(s);
    PublishBufferAddresses(s);
    uint8_t* palette = Far(s, s.PaletteBuffer);
    for (int i = 0; i < 40 * 3; ++i) palette[i] = static_cast<uint8_t>((i * 7 + 1) % 64);
  }
  uint8_t* Screen() { return machine.memory.At(kGraphicsSegment, 0); }
  uint8_t Pixel(int x, int y) { return Screen()[320 * y + x]; }
  void ExpectDacIsPalette() {
    const uint8_t* palette = Far(s, s.PaletteBuffer);
    for (int i = 0; i < 256; ++i) {
      for (int k = 0; k < 3; ++k) ASSERT_EQ(machine.video.dac()[i][k], palette[3 * i + k]) << i;
    }
  }
};

TEST(PictureScreen, ClearsToIndexZeroLoadsEveryRegisterAndBecomesThePicture) {
  Vga v;
  ShowPictureScreen(v.s);
  EXPECT_EQ(v.machine.video.mode(), video_mode::kGraphics);
  EXPECT_EQ(static_cast<uint16_t>(v.s.PictureBuffer.segment), 0xA000);
  EXPECT_EQ(v.s.PictureBuffer.offset, 0);
  for (int i = 0; i < 64000; ++i) ASSERT_EQ(v.Screen()[i], 0) << i;
  // Registers past the image's colours are black, not the mode switch's default colours.
  v.ExpectDacIsPalette();
  EXPECT_EQ(v.machine.video.dac()[200], (std::array<uint8_t, 3>{0, 0, 0}));

  // A row written through the picture's pair is the top line of the screen.
  uint8_t* row = Far(v.s, v.s.PictureBuffer);
  for (int x = 0; x < 320; ++x) row[x] = static_cast<uint8_t>(x);
  EXPECT_EQ(v.Pixel(0, 0), 0);
  EXPECT_EQ(v.Pixel(200, 0), 200);
  EXPECT_EQ(v.Pixel(319, 0), 319 & 0xFF);
  EXPECT_EQ(v.Pixel(5, 1), 0);
}

TEST(PictureScreen, PaletteIsReadOnlyWhenLoaded) {
  Vga v;
  ShowPictureScreen(v.s);
  Far(v.s, v.s.PaletteBuffer)[0] = 63;
  EXPECT_EQ(v.machine.video.dac()[0][0], 1);
  LoadDacPalette(v.s, v.s.PaletteBuffer.segment, v.s.PaletteBuffer.offset);
  EXPECT_EQ(v.machine.video.dac()[0][0], 63);
}

TEST(PictureScreen, TextScreenAndBackWithTheCopyInWorkBuffer) {
  Vga v;
  ShowPictureScreen(v.s);
  for (int i = 0; i < 64000; ++i) v.Screen()[i] = static_cast<uint8_t>(i * 31 / 7);
  std::vector<uint8_t> picture(v.Screen(), v.Screen() + 64000);
  SaveScreen(v.s);
  EXPECT_EQ(std::memcmp(Far(v.s, v.s.WorkBuffer), picture.data(), 64000), 0);

  DrawStyledBox(v.s, 0, 0, 319, 199, 255, static_cast<int16_t>(0xFFFF));
  v.machine.console.Print("over the picture");
  ShowTextScreen(v.s);
  EXPECT_EQ(v.machine.video.mode(), video_mode::kColourText);
  EXPECT_EQ(v.machine.video.ScreenText(), std::string(25, '\n'));
  EXPECT_EQ(v.machine.console.row(), 1);
  EXPECT_EQ(v.machine.console.column(), 1);
  v.machine.console.Print("Instructions");

  ResumePictureScreen(v.s);
  EXPECT_EQ(v.machine.video.mode(), video_mode::kGraphics);
  v.ExpectDacIsPalette();
  EXPECT_EQ(static_cast<uint16_t>(v.s.PictureBuffer.segment), 0xA000);
  RestoreScreen(v.s);
  EXPECT_EQ(std::memcmp(v.Screen(), picture.data(), 64000), 0);
}

TEST(PictureScreen, CopyAlwaysNamesScreenMemory) {
  // Without the switch to the screen the picture's pair still names the memory buffer; the
  // copy is of the screen all the same.
  Vga v;
  v.machine.video.SetMode(video_mode::kGraphics);
  v.Screen()[100] = 42;
  Far(v.s, v.s.PictureBuffer)[100] = 7;
  SaveScreen(v.s);
  EXPECT_EQ(Far(v.s, v.s.WorkBuffer)[100], 42);
  v.Screen()[100] = 0;
  RestoreScreen(v.s);
  EXPECT_EQ(v.Screen()[100], 42);
  EXPECT_EQ(Far(v.s, v.s.PictureBuffer)[100], 7);
}

// The box's pixels as text: '#' colour 255, '.' colour 0, '-' left as it was (9), with a
// one-pixel margin that must stay untouched.
std::vector<std::string> Around(Vga& v, int x1, int y1, int x2, int y2) {
  std::vector<std::string> rows;
  for (int y = y1 - 1; y <= y2 + 1; ++y) {
    std::string row;
    for (int x = x1 - 1; x <= x2 + 1; ++x) {
      uint8_t p = v.Pixel(x, y);
      row += p == 255 ? '#' : p == 0 ? '.' : p == 9 ? '-' : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(StyledBox, ComplementaryStylesAlternateAndCornersFollowTheirTwoVisits) {
  Vga v;
  ShowPictureScreen(v.s);
  std::memset(v.Screen(), 9, 64000);
  // The capture box's two passes. Visits: bottom 0..5, top 6..11, right 12..15, left 16..19;
  // a corner ends 0 when either of its visits is odd.
  DrawStyledBox(v.s, 10, 20, 15, 23, 255, static_cast<int16_t>(0xAAAA));
  DrawStyledBox(v.s, 10, 20, 15, 23, 0, 0x5555);
  EXPECT_EQ(Around(v, 10, 20, 15, 23), (std::vector<std::string>{
                                           "--------",
                                           "-#.#.#.-",
                                           "-.----.-",
                                           "-#----#-",
                                           "-..#.#.-",
                                           "--------",
                                       }));
}

TEST(StyledBox, VisitOrderAndRotation) {
  using Points = std::set<std::pair<int, int>>;
  struct Case {
    uint16_t style;
    int x1, y1, x2, y2;
    Points set;
  };
  // On a 10 x 10 box the visits are bottom 0..9, top 10..19, right 20..29, left 30..39;
  // bit b of the style decides the visits p with p = 15 - b (mod 16), across edges.
  const Case cases[] = {
      {0x8000, 0, 0, 9, 9, {{0, 9}, {6, 0}, {0, 2}}},
      {0x0001, 0, 0, 9, 9, {{5, 0}, {0, 1}}},
      {0x4000, 0, 0, 9, 9, {{1, 9}, {7, 0}, {0, 3}}},
      {0xFFFF, 319, 199, 319, 199, {{319, 199}}},
      {0xFFFF, 317, 0, 319, 1, {{317, 0}, {318, 0}, {319, 0}, {317, 1}, {318, 1}, {319, 1}}},
      {0x0000, 0, 0, 9, 9, {}},
  };
  for (const Case& c : cases) {
    Vga v;
    ShowPictureScreen(v.s);
    // Twice: the rotation starts afresh at each call.
    for (int call = 0; call < 2; ++call) {
      DrawStyledBox(v.s, static_cast<int16_t>(c.x1), static_cast<int16_t>(c.y1),
                    static_cast<int16_t>(c.x2), static_cast<int16_t>(c.y2),
                    static_cast<int16_t>(200 + call), static_cast<int16_t>(c.style));
      Points seen;
      for (int i = 0; i < 64000; ++i) {
        if (v.Screen()[i] != 0) {
          EXPECT_EQ(v.Screen()[i], 200 + call);
          seen.insert({i % 320, i / 320});
        }
      }
      EXPECT_EQ(seen, c.set) << std::hex << c.style << " call " << call;
    }
  }
}

TEST(StyledBox, FullStyleDrawsTheWholeOutlineOnly) {
  Vga v;
  ShowPictureScreen(v.s);
  DrawStyledBox(v.s, 100, 50, 219, 149, 77, static_cast<int16_t>(0xFFFF));
  int lit = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      bool on_outline = (x == 100 || x == 219) && y >= 50 && y <= 149;
      on_outline = on_outline || ((y == 50 || y == 149) && x >= 100 && x <= 219);
      ASSERT_EQ(v.Pixel(x, y), on_outline ? 77 : 0) << x << "," << y;
      lit += on_outline;
    }
  }
  EXPECT_EQ(lit, 2 * 120 + 2 * 100 - 4);
}

TEST(GraphicsText, GlyphPixelsInTheColourTheRestOfTheCellZero) {
  Vga v;
  v.machine.video.SetMode(video_mode::kGraphics);
  std::memset(v.Screen(), 9, 64000);

  // 'A' at row 2, column 3: the cell at x 16..23, y 8..15.
  v.machine.video.DrawGraphicsChar(2, 3, 'A', 14);
  int lit = 0;
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      uint8_t p = v.Pixel(16 + c, 8 + r);
      ASSERT_TRUE(p == 14 || p == 0) << int{p};
      lit += p == 14;
      EXPECT_EQ(p == 14, (kFont8x8.rows['A'][r] & (0x80 >> c)) != 0) << r << c;
    }
  }
  EXPECT_GT(lit, 0);
  EXPECT_LT(lit, 64);
  // Nothing outside the cell is touched.
  EXPECT_EQ(v.Pixel(15, 8), 9);
  EXPECT_EQ(v.Pixel(24, 15), 9);
  EXPECT_EQ(v.Pixel(16, 7), 9);
  EXPECT_EQ(v.Pixel(23, 16), 9);

  // A blank clears its cell; the last cell of the grid ends at the screen's last pixel; a
  // cell off the grid is ignored.
  v.machine.video.DrawGraphicsChar(25, 40, ' ', 14);
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) ASSERT_EQ(v.Pixel(312 + c, 192 + r), 0);
  }
  v.machine.video.DrawGraphicsChar(26, 1, 'X', 14);
  v.machine.video.DrawGraphicsChar(1, 41, 'X', 14);
  EXPECT_EQ(v.Pixel(0, 199), 9);

  // Through the console: the characters land on the 40-column grid.
  v.machine.console.Locate(14, 40);
  v.machine.console.Color(15);
  v.machine.console.Print("#");
  bool any = false;
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) any = any || v.Pixel(312 + c, 104 + r) == 15;
  }
  EXPECT_TRUE(any);
}

}  // namespace
}  // namespace mode13
