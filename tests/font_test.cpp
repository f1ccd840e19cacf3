// SPDX-License-Identifier: GPL-3.0-or-later
// The PC's built-in fonts: 256 glyphs each in code page 437 order.
#include "machine/pc/font.h"

#include <gtest/gtest.h>

#include <string>

namespace mode13 {
namespace {

// A glyph as rows of '#' (pixel set) and '.', each row after a line end.
std::string Picture(const BitmapFont& font, uint8_t ch) {
  std::string picture;
  for (int r = 0; r < font.height; ++r) {
    picture += '\n';
    for (int c = 0; c < 8; ++c) picture += font.rows[ch][r] & (0x80 >> c) ? '#' : '.';
  }
  return picture + '\n';
}

bool Blank(const BitmapFont& font, uint8_t ch) {
  for (uint8_t row : font.rows[ch]) {
    if (row != 0) return false;
  }
  return true;
}

TEST(Fonts, GlyphsAsDrawn) {
  struct Case {
    const BitmapFont* font;
    uint8_t ch;
    const char* picture;  // row by row, each row after a line end
  };
  // ']' comes after the backslash, and a glyph out of place shifts every one after it. The
  // 8 x 8 font has no ╖ of its own and draws the single-line corner instead.
  const Case cases[] = {
      {&kFont8x16, 'A', R"(
........
........
...#....
..###...
.##.##..
##...##.
##...##.
#######.
##...##.
##...##.
##...##.
##...##.
........
........
........
........
)"},
      {&kFont8x16, ']', R"(
........
........
..####..
....##..
....##..
....##..
....##..
....##..
....##..
....##..
....##..
..####..
........
........
........
........
)"},
      {&kFont8x16, 0xC9, R"(
........
........
........
........
........
..######
..##....
..##.###
..##.##.
..##.##.
..##.##.
..##.##.
..##.##.
..##.##.
..##.##.
..##.##.
)"},  // ╔
      {&kFont8x16, 0xB7, R"(
........
........
........
........
........
........
........
#######.
..##.##.
..##.##.
..##.##.
..##.##.
..##.##.
..##.##.
..##.##.
..##.##.
)"},  // ╖
      {&kFont8x8, 'A', R"(
..##....
.####...
##..##..
##..##..
######..
##..##..
##..##..
........
)"},
      {&kFont8x8, ']', R"(
.####...
...##...
...##...
...##...
...##...
...##...
.####...
........
)"},
      {&kFont8x8, 0xC9, R"(
........
........
.#######
.##.....
.##.####
.##.##..
.##.##..
.##.##..
)"},  // ╔
      {&kFont8x8, 0xB7, R"(
........
........
........
#####...
...##...
...##...
...##...
...##...
)"},  // ╖ as ┐
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Picture(*c.font, c.ch), c.picture) << c.font->height << " rows, " << int{c.ch};
  }
}

TEST(Fonts, MixedBoxPiecesTheSmallFontLacksTakeTheirSingleLineForms) {
  const struct {
    uint8_t mixed[2];
    uint8_t single;
  } kStandIns[] = {
      {{0xB5, 0xB6}, 0xB4}, {{0xB7, 0xB8}, 0xBF}, {{0xBD, 0xBE}, 0xD9},
      {{0xC6, 0xC7}, 0xC3}, {{0xCF, 0xD0}, 0xC1}, {{0xD1, 0xD2}, 0xC2},
      {{0xD3, 0xD4}, 0xC0}, {{0xD5, 0xD6}, 0xDA}, {{0xD7, 0xD8}, 0xC5},
  };
  for (const auto& s : kStandIns) {
    for (uint8_t mixed : s.mixed) {
      EXPECT_EQ(kFont8x8.rows[mixed], kFont8x8.rows[s.single]) << int{mixed};
      // The large font has each of them as itself.
      EXPECT_NE(kFont8x16.rows[mixed], kFont8x16.rows[s.single]) << int{mixed};
    }
  }
}

TEST(Fonts, CoverTheCharactersTheScreensUse) {
  for (const BitmapFont* font : {&kFont8x16, &kFont8x8}) {
    const int height = font->height;
    SCOPED_TRACE(height);
    EXPECT_EQ(height, font == &kFont8x16 ? 16 : 8);
    // Printable ASCII: every glyph drawn, and no two alike.
    for (int ch = 0x21; ch < 0x7F; ++ch) {
      EXPECT_FALSE(Blank(*font, static_cast<uint8_t>(ch))) << ch;
      for (int other = ch + 1; other < 0x7F; ++other) {
        EXPECT_NE(font->rows[ch], font->rows[other]) << ch << " " << other;
      }
    }
    for (int ch : {0x00, 0x20, 0xFF}) EXPECT_TRUE(Blank(*font, static_cast<uint8_t>(ch))) << ch;
    for (int r = 0; r < height; ++r) EXPECT_EQ(font->rows[0xDB][r], 0xFF) << r;  // █
    for (int ch = 0; ch < 256; ++ch) {
      for (int r = height; r < 16; ++r) EXPECT_EQ(font->rows[ch][r], 0) << ch;
    }
    // The frames' pieces reach the cell's edges, so that they join up.
    for (int ch : {0xC4, 0xCD}) {  // ─ ═
      bool full_row = false;
      for (int r = 0; r < height; ++r) full_row = full_row || font->rows[ch][r] == 0xFF;
      EXPECT_TRUE(full_row) << ch;
    }
    for (int ch : {0xB3, 0xBA}) {  // │ ║
      for (int r = 0; r < height; ++r) EXPECT_NE(font->rows[ch][r], 0) << ch << " " << r;
    }
  }
}

}  // namespace
}  // namespace mode13
