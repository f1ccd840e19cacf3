// SPDX-License-Identifier: GPL-3.0-or-later
// The zoom stage: instructions, the capture box and its keys, the zoomed rendering from a real
// TEMP.RAW and the "zoom" pair, in a fresh directory with graphics.
#include "zoom/zoom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/startup.h"
#include "screens/screen.h"
#include "display/vga.h"
#include "doscalls/doscalls.h"
#include "machine/runtime/errors.h"
#include "test_pc.h"

namespace mode13 {
namespace {

namespace fs = std::filesystem;
using Keys = std::vector<Key>;

const Key kEscKey = Key::Char(27);
const Key kReturnKey = Key::Char(13);

Keys Chars(const std::string& text) {
  Keys keys;
  for (char c : text) keys.push_back(Key::Char(static_cast<uint8_t>(c)));
  return keys;
}

Keys operator+(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Byte c of image row k (records from 1) in TEMP.RAW.
uint8_t RawByte(int k, int c) {
  return static_cast<uint8_t>(5 * k + c);
}

// The converted picture, never index 0 or 255, so that the box outline stands out.
uint8_t PictureByte(int x, int y) {
  return static_cast<uint8_t>(1 + (3 * x + 7 * y) % 253);
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A machine with graphics after a full pass: buffers published, a palette, TEMP.RAW of
// width x height open for reading and writing, the picture on the screen and its copy in
// WorkBuffer.
struct ZoomPc {
  ZoomPc(uint16_t width, uint16_t height) {
    State& s = pc.s;
    ObtainBuffers(s);
    ClearBuffers(s);
    PublishBufferAddresses(s);
    s.ImageWidth = width;
    s.ImageHeight = height;
    s.OutputName = "picture";
    uint8_t* palette = Far(s, s.PaletteBuffer);
    for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>((5 * i + 3) % 64);

    std::string raw(size_t{width} * height, '\0');
    for (int k = 1; k <= height; ++k) {
      for (int c = 0; c < width; ++c) raw[size_t(k - 1) * width + c] = char(RawByte(k, c));
    }
    dir.Write("TEMP.RAW", raw);
    std::string name = std::string("temp.raw") + '\0';
    int16_t access = 2, sharing = 0, error = -1;
    OpenFile(s, name, access, sharing, handle, error);
    EXPECT_EQ(error, 0);

    ShowPictureScreen(s);
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) Screen()[320 * y + x] = PictureByte(x, y);
    }
    SaveScreen(s);
  }

  uint8_t* Screen() { return pc.machine.memory.At(kGraphicsSegment, 0); }
  uint8_t Pixel(int x, int y) { return Screen()[320 * y + x]; }
  ZoomState& zoom() { return pc.s.zoom; }
  void Script(const Keys& keys) {
    for (Key k : keys) pc.fe.Press(k);
  }

  // What SourceRow holds at position pos after the three rows from record k were read.
  uint8_t Source(int k, int pos) const {
    const int width = pc.s.ImageWidth;
    return RawByte(k + pos / width, pos % width);
  }
  int MapEntry(int x) {
    const uint8_t* map = Far(pc.s, pc.s.ColumnMap);
    return map[2 * x] | map[2 * x + 1] << 8;
  }

  // The box loop from a fresh start with the keys, ended by Return.
  void Box(const Keys& keys) {
    zoom().ZoomFactor = zoom::kStartFactor;
    Script(keys + Keys{kReturnKey});
    MoveCaptureBox(pc.s);
    EXPECT_EQ(pc.fe.keys_left(), 0u);
  }

  // The whole stage; the exit status it ends with.
  int Run(const Keys& keys) {
    Script(keys);
    try {
      PickNZoom(pc.s, handle);
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(pc.fe.keys_left(), 0u);
      return end.status;
    }
    ADD_FAILURE() << "the stage returned";
    return -1;
  }

  // The screen is the converted picture with one dotted outline, of indices 255 and 0
  // taking turns along each edge, from (x1, y1) to (x2, y2).
  ::testing::AssertionResult BoxDrawnAt(int x1, int y1, int x2, int y2) {
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const bool on_rows = (y == y1 || y == y2) && x >= x1 && x <= x2;
        const bool on_columns = (x == x1 || x == x2) && y >= y1 && y <= y2;
        const uint8_t p = Pixel(x, y);
        if (!on_rows && !on_columns) {
          if (p != PictureByte(x, y)) {
            return ::testing::AssertionFailure() << "picture changed at " << x << "," << y;
          }
        } else if (p != 0 && p != 255) {
          return ::testing::AssertionFailure() << "no outline at " << x << "," << y;
        }
      }
    }
    for (int x = x1 + 1; x < x2 - 1; ++x) {
      if (Pixel(x, y2) == Pixel(x + 1, y2) || Pixel(x, y1) == Pixel(x + 1, y1)) {
        return ::testing::AssertionFailure() << "outline not dotted at column " << x;
      }
    }
    return ::testing::AssertionSuccess();
  }

  // Rows of the zoom whose records are known: every pixel is the source byte at the column
  // the map names.
  void ExpectRows(const std::vector<std::pair<int, int>>& row_records) {
    for (auto [row, record] : row_records) {
      for (int x = 0; x < 320; ++x) {
        ASSERT_EQ(Pixel(x, row), Source(record, MapEntry(x))) << "row " << row << " column " << x;
      }
    }
  }

  testing::TempDir dir;
  testing::TestPc pc;
  int16_t handle = 0;
};

// Output rows and the records they come from for a 640 x 480 image and the default box.
const std::vector<std::pair<int, int>> kDefault640Rows = {
    {0, 1}, {1, 2}, {2, 4}, {3, 5}, {4, 6}, {5, 7}, {196, 236}, {197, 238}, {198, 239}, {199, 238}};

// The centred lines of the instruction screen: row, colour, text.
struct Line {
  int row;
  uint8_t attribute;
  std::string text;
};
const Line kInstructions[] = {
    {10, 0x0F, "ZIZI 'R UZIV"},
    {12, 0x02, "Use <ARROW> keys to move capture box."},
    {13, 0x02, "Use <Shift-ARROW> keys for quicker movement."},
    {14, 0x02, "The <+> key increases the capture box, <-> decreases."},
    {15, 0x02, "After viewing, press <return> to save or <Esc> to reselect."},
    {18, 0x0F, "Press any key to continue or e[X]it."},
};

bool ShowsInstructions(const std::string& screen) {
  for (const Line& line : kInstructions) {
    const std::string row = testing::ScreenLine(screen, line.row);
    if (row.find(line.text) == std::string::npos) return false;
  }
  return true;
}

TEST(ZoomInstructions, TitleAndSixCentredLinesInTheirColours) {
  ZoomPc z(320, 200);
  // No key comes: the screen stays as the stage waits on it.
  EXPECT_THROW(PickNZoom(z.pc.s, z.handle), InputEnded);
  EXPECT_FALSE(z.pc.machine.video.graphics());
  std::string title;
  for (int r = 1; r <= 7; ++r) title += z.pc.machine.video.RowText(r);
  EXPECT_NE(title.find(kTitleLine), std::string::npos);
  // Each line centred by CenterText, all of it in its colour.
  for (const Line& line : kInstructions) {
    const std::string row = z.pc.machine.video.RowText(line.row, false);
    const size_t at = row.find(line.text);
    ASSERT_NE(at, std::string::npos) << line.text;
    EXPECT_EQ(row.find_first_not_of(' '), at) << line.text;
    for (size_t i = 0; i < line.text.size(); ++i) {
      EXPECT_EQ(z.pc.Attr(line.row, int(at + i) + 1), line.attribute) << line.text;
    }
  }
}

TEST(ZoomInstructions, XEndsWithoutSavingAndLeavesTheWorkFileOpen) {
  const Keys scripts[] = {
      Chars("x"),
      Chars("X"),
      Chars("a") + Keys{kEscKey} + Chars("X"),
      // A zoom viewed, then dropped for the picture, then left by Esc and "x".
      Chars("a") + Keys{kReturnKey} + Chars("a") + Keys{kEscKey} + Chars("x"),
  };
  for (const Keys& keys : scripts) {
    ZoomPc z(320, 200);
    EXPECT_EQ(z.Run(keys), exit_status::kNormal);
    EXPECT_FALSE(fs::exists("zoom.BLD"));
    EXPECT_FALSE(fs::exists("zoom.PLT"));
    EXPECT_EQ(z.pc.s.OutputName, "picture");
    EXPECT_TRUE(z.pc.machine.dos.IsOpen(static_cast<uint16_t>(z.handle)));
    ASSERT_FALSE(z.pc.fe.screens_at_waits.empty());
    EXPECT_TRUE(ShowsInstructions(z.pc.fe.screens_at_waits.front()));
    EXPECT_TRUE(ShowsInstructions(z.pc.fe.screens_at_waits.back()));
  }
}

TEST(CaptureBox, StartsAsHalfTheScreenAtTheTopLeft) {
  ZoomPc z(640, 480);
  z.Box({});
  const ZoomState& s = z.zoom();
  EXPECT_EQ(s.BoxX, 0);
  EXPECT_EQ(s.BoxY, 0);
  EXPECT_EQ(s.BoxWidth, 159);
  EXPECT_EQ(s.BoxHeight, 99);
  EXPECT_EQ(s.RegionWidth, 320);
  EXPECT_EQ(s.RegionHeight, 240);
  EXPECT_EQ(s.ReselectFlag, 0);
  EXPECT_TRUE(z.BoxDrawnAt(0, 0, 159, 99));
}

TEST(CaptureBox, ArrowsMoveItWithinTheScreen) {
  const Key down = Key::Extended(scan::kDown), up = Key::Extended(scan::kUp);
  const Key left = Key::Extended(scan::kLeft), right = Key::Extended(scan::kRight);
  struct Case {
    Keys keys;
    int x, y;
  };
  const Case cases[] = {
      {{down}, 0, 1},
      {{right, right, left}, 1, 0},
      {{up, left}, 0, 0},
      // The letters the arrows' scan codes stand for act the same; lower case does not.
      {Chars("PM"), 1, 1},
      {Chars("phkmx5"), 0, 0},
      // Shift with the keypad's arrows (its digits): 16 pixels.
      {Chars("6"), 16, 0},
      {Chars("2"), 0, 16},
      {Chars("664"), 16, 0},
      {Chars("222") + Keys{up}, 0, 47},
      {Chars("28"), 0, 0},
      // Right edge at column 319, bottom edge at row 199.
      {Chars(std::string(11, '6')) + Keys{right}, 160, 0},
      {Chars(std::string(7, '2')) + Keys{down}, 0, 100},
      {Chars(std::string(10, '6') + std::string(7, '2') + "MP"), 160, 100},
      {Chars(std::string(11, '6') + std::string(11, '4')), 0, 0},
  };
  for (const Case& c : cases) {
    ZoomPc z(320, 200);
    z.Box(c.keys);
    EXPECT_EQ(z.zoom().BoxX, c.x);
    EXPECT_EQ(z.zoom().BoxY, c.y);
    EXPECT_EQ(z.zoom().LastBoxX, c.x);
    EXPECT_EQ(z.zoom().LastBoxY, c.y);
    EXPECT_TRUE(z.BoxDrawnAt(c.x, c.y, c.x + 159, c.y + 99)) << c.x << "," << c.y;
  }
}

TEST(CaptureBox, PlusGrowsItUpToTheLargestBoxThatFits) {
  for (int n = 0; n <= 22; ++n) {
    ZoomPc z(320, 200);
    z.Box(Chars(std::string(n, '+')));
    const int width = std::min(159 + 8 * n, 311), height = std::min(99 + 5 * n, 194);
    EXPECT_EQ(z.zoom().BoxWidth, width) << n;
    EXPECT_EQ(z.zoom().BoxHeight, height) << n;
    if (n >= 20) {
      EXPECT_DOUBLE_EQ(z.zoom().ZoomFactor, 1.0) << n;
    }
    EXPECT_TRUE(z.BoxDrawnAt(0, 0, width, height)) << n;
  }
}

TEST(CaptureBox, MinusShrinksItDownToTheSmallestFactor) {
  for (int n = 0; n <= 14; ++n) {
    ZoomPc z(320, 200);
    z.Box(Chars(std::string(n, '-')));
    const int steps = std::min(n, 12);
    EXPECT_EQ(z.zoom().BoxWidth, 159 - 8 * steps) << n;
    EXPECT_EQ(z.zoom().BoxHeight, 99 - 5 * steps) << n;
    if (n >= 12) {
      EXPECT_EQ(z.zoom().ZoomFactor, 0.20000000298023224) << n;
    }
    EXPECT_TRUE(z.BoxDrawnAt(0, 0, 159 - 8 * steps, 99 - 5 * steps)) << n;
  }
}

TEST(CaptureBox, RegionIsTruncatedFromTheDriftedFactor) {
  ZoomPc z(640, 480);
  z.Box(Chars("-"));
  EXPECT_EQ(z.zoom().ZoomFactor, 0.47499999962747097);
  EXPECT_EQ(z.zoom().RegionWidth, 303);
  EXPECT_EQ(z.zoom().RegionHeight, 227);
}

TEST(CaptureBox, EdgesRefuseGrowthEachOnItsOwn) {
  const double step = zoom::kFactorStep;
  const std::string right_edge(10, '6'), bottom_edge(7, '2');
  struct Case {
    std::string keys;
    int x, y, width, height;
    double factor;
    int region_width, region_height;
  };
  const Case cases[] = {
      // Both edges refuse: the box keeps its size, the factor stays where + put it.
      {right_edge + bottom_edge + "+", 160, 100, 159, 99, 0.5 + step, 168, 105},
      // The right edge alone lowers the factor by one step; the height grows.
      {right_edge + "+", 160, 0, 159, 104, 0.5, 168, 105},
      // The bottom edge alone raises it by one step; the width grows.
      {bottom_edge + "+", 0, 100, 167, 99, 0.5 + 2 * step, 168, 105},
      // Held at the bottom edge each + gains two steps, the region sized from the factor
      // as + left it, and - changes nothing.
      {bottom_edge + "++", 0, 100, 183, 99, 0.5 + 4 * step, 184, 115},
      {bottom_edge + "++-", 0, 100, 183, 99, 0.5 + 4 * step, 184, 115},
      // Moved up far enough, the height of one step less fits again.
      {bottom_edge + "++8-", 0, 84, 183, 114, 0.5 + 3 * step, 184, 115},
  };
  for (const Case& c : cases) {
    ZoomPc z(320, 200);
    z.Box(Chars(c.keys));
    const ZoomState& s = z.zoom();
    EXPECT_EQ(s.BoxX, c.x) << c.keys;
    EXPECT_EQ(s.BoxY, c.y) << c.keys;
    EXPECT_EQ(s.BoxWidth, c.width) << c.keys;
    EXPECT_EQ(s.BoxHeight, c.height) << c.keys;
    EXPECT_DOUBLE_EQ(s.ZoomFactor, c.factor) << c.keys;
    EXPECT_EQ(s.RegionWidth, c.region_width) << c.keys;
    EXPECT_EQ(s.RegionHeight, c.region_height) << c.keys;
    EXPECT_TRUE(z.BoxDrawnAt(c.x, c.y, c.x + c.width, c.y + c.height)) << c.keys;
  }
}

TEST(CaptureBox, EscEndsTheLoopForReselection) {
  ZoomPc z(320, 200);
  z.zoom().ZoomFactor = zoom::kStartFactor;
  z.Script(Chars("6+") + Keys{kEscKey});
  MoveCaptureBox(z.pc.s);
  EXPECT_EQ(z.zoom().ReselectFlag, 1);
}

TEST(RenderZoom, DrawsTheRegionUnderTheBoxFromTheWorkFile) {
  struct Case {
    uint16_t width, height;
    std::string keys;
    int box_x, box_y;
    int left, top, region_width, region_height, bottom;
    std::vector<int> map_begin, map_end;
    std::vector<std::pair<int, int>> rows;
  };
  const Case cases[] = {
      {640, 480, "", 0, 0, 0, 0, 320, 240, 240, {0, 1, 2, 3, 4}, {317, 318, 319}, kDefault640Rows},
      {1024,
       768,
       std::string(6, '6') + "MMMM" + "222PP",
       100,
       50,
       320,
       192,
       512,
       384,
       576,
       {320, 321, 323, 324, 326},
       {827, 828, 830},
       {{0, 194},
        {1, 196},
        {2, 198},
        {3, 200},
        {4, 202},
        {5, 204},
        {196, 570},
        {197, 572},
        {198, 574},
        {199, 574}}},
  };
  for (const Case& c : cases) {
    ZoomPc z(c.width, c.height);
    z.Box(Chars(c.keys));
    ASSERT_EQ(z.zoom().BoxX, c.box_x);
    ASSERT_EQ(z.zoom().BoxY, c.box_y);
    z.zoom().WorkFileHandle = z.handle;
    RenderZoom(z.pc.s);

    const ZoomState& s = z.zoom();
    EXPECT_EQ(s.RegionLeft, c.left);
    EXPECT_EQ(s.RegionTop, c.top);
    EXPECT_EQ(s.RegionWidth, c.region_width);
    EXPECT_EQ(s.RegionHeight, c.region_height);
    EXPECT_EQ(s.RegionBottom, c.bottom);
    for (size_t i = 0; i < c.map_begin.size(); ++i) EXPECT_EQ(z.MapEntry(int(i)), c.map_begin[i]);
    for (size_t i = 0; i < c.map_end.size(); ++i) {
      EXPECT_EQ(z.MapEntry(320 - int(c.map_end.size()) + int(i)), c.map_end[i]);
    }
    z.ExpectRows(c.rows);
    for (auto [row, record] : c.rows) EXPECT_EQ(ZoomRecord(s, int16_t(row + 1)), record);

    ASSERT_EQ(z.pc.fe.tones.size(), 1u);
    EXPECT_EQ(z.pc.fe.tones[0].hertz, 800u);
    EXPECT_DOUBLE_EQ(z.pc.fe.tones[0].seconds, 1 / 18.2);
  }
}

TEST(RenderZoom, RowsOfRecordZeroAreMadeFromWhatSourceRowHeld) {
  // A 320 x 200 image under the default box: output row 0 computes record 0, which reads
  // nothing.
  ZoomPc z(320, 200);
  uint8_t* source = Far(z.pc.s, z.pc.s.SourceRow);
  for (int i = 0; i < 960; ++i) source[i] = static_cast<uint8_t>(200 + i % 7);
  z.Box({});
  z.zoom().WorkFileHandle = z.handle;
  RenderZoom(z.pc.s);
  for (int x = 0; x < 320; ++x) {
    ASSERT_EQ(z.MapEntry(x), x / 2);
    ASSERT_EQ(z.Pixel(x, 0), 200 + (x / 2) % 7) << x;
  }
  // Halves go to the even record: output row 4 is record 2, not 3.
  z.ExpectRows({{1, 1}, {2, 2}, {3, 2}, {4, 2}, {5, 3}, {199, 98}});
}

TEST(ZoomPair, ReturnAfterViewingSavesTheZoomAndClosesTheWorkFile) {
  ZoomPc z(640, 480);
  // An older, longer zoom pair is replaced without a question.
  z.dir.Write("zoom.BLD", std::string(70000, 'q'));
  z.dir.Write("zoom.PLT", std::string(900, 'q'));
  EXPECT_EQ(z.Run(Chars("a") + Keys{kReturnKey, kReturnKey}), exit_status::kNormal);
  EXPECT_EQ(z.pc.s.OutputName, "zoom");
  EXPECT_FALSE(z.pc.machine.dos.IsOpen(static_cast<uint16_t>(z.handle)));

  const std::string picture = Slurp("zoom.BLD");
  ASSERT_EQ(picture.size(), 64007u);
  EXPECT_EQ(picture.substr(0, 7), std::string("\xFD\x00\xA0\x00\x00\x00\xFA", 7));
  for (auto [row, record] : kDefault640Rows) {
    for (int x = 0; x < 320; ++x) {
      ASSERT_EQ(uint8_t(picture[7 + 320 * row + x]), RawByte(record, x)) << row << "," << x;
    }
  }

  const std::string palette = Slurp("zoom.PLT");
  ASSERT_EQ(palette.size(), 775u);
  const auto segment = static_cast<uint16_t>(z.pc.s.PaletteBuffer.segment);
  const auto offset = static_cast<uint16_t>(z.pc.s.PaletteBuffer.offset);
  const char header[7] = {'\xFD',
                          char(segment & 0xFF),
                          char(segment >> 8),
                          char(offset & 0xFF),
                          char(offset >> 8),
                          '\x00',
                          '\x03'};
  EXPECT_EQ(palette.substr(0, 7), std::string(header, 7));
  EXPECT_EQ(palette.substr(7),
            std::string(reinterpret_cast<const char*>(Far(z.pc.s, z.pc.s.PaletteBuffer)), 768));
}

TEST(ZoomPair, OnlyTheZoomViewedLastIsSavedAndEachBoxStartsOver) {
  struct Case {
    const char* why;
    Keys keys;
    int left;  // RegionLeft of the saved zoom
  };
  const Case cases[] = {
      // A first zoom at x 32 is dropped; the box starts again at 0, so one Shift-Right
      // puts the second at 16, region column 32.
      {"second zoom", Chars("a66") + Keys{kReturnKey} + Chars("a6") + Keys{kReturnKey, kReturnKey},
       32},
      // Esc returns to the instructions; the next box is the default one.
      {"reselect", Chars("a662") + Keys{kEscKey} + Chars("b") + Keys{kReturnKey, kReturnKey}, 0},
  };
  for (const Case& c : cases) {
    ZoomPc z(640, 480);
    EXPECT_EQ(z.Run(c.keys), exit_status::kNormal) << c.why;
    const std::string picture = Slurp("zoom.BLD");
    ASSERT_EQ(picture.size(), 64007u) << c.why;
    for (auto [row, record] : kDefault640Rows) {
      for (int x = 0; x < 320; ++x) {
        ASSERT_EQ(uint8_t(picture[7 + 320 * row + x]), RawByte(record, c.left + x))
            << c.why << " " << row << "," << x;
      }
    }
  }
  ZoomPc z(640, 480);
  z.Run(cases[1].keys);
  // Instructions, instructions again after Esc, then the view of the zoom.
  ASSERT_EQ(z.pc.fe.screens_at_waits.size(), 3u);
  EXPECT_TRUE(ShowsInstructions(z.pc.fe.screens_at_waits[1]));
}

}  // namespace
}  // namespace mode13
