// Console fonts: PSF1 and PSF2, plain and gzip-compressed, arranged in code page 437 order.
#include "machine/font.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <string>
#include <vector>

#include "test_pc.h"

namespace mode13 {
namespace {

using testing::TempDir;

// Each glyph of a made-up font is told apart by its first two rows (its number), the others
// are 5Ah.
std::vector<uint8_t> Glyph(int number, int height) {
  std::vector<uint8_t> rows(static_cast<size_t>(height), 0x5A);
  rows[0] = static_cast<uint8_t>(number);
  rows[1] = static_cast<uint8_t>(number >> 8 | 0x80);
  return rows;
}

bool Shows(const BitmapFont& font, uint8_t ch, int number) {
  std::vector<uint8_t> want = Glyph(number, font.height);
  for (int r = 0; r < 16; ++r) {
    if (font.rows[ch][r] != (r < font.height ? want[r] : 0)) return false;
  }
  return true;
}

bool Blank(const BitmapFont& font, uint8_t ch) {
  for (uint8_t row : font.rows[ch]) {
    if (row != 0) return false;
  }
  return true;
}

void PutLe32(std::string& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
}

std::string Utf8(char32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | cp >> 6);
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | cp >> 12);
    s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

// A PSF2 font, 8 wide, with a UTF-8 table when table is not empty: per glyph its
// characters, and a sequence (FEh-led) that must not count as a character of its own.
std::string Psf2(int height, const std::vector<std::vector<char32_t>>& table, int count,
                 uint32_t width = 8) {
  std::string b = "\x72\xb5\x4a\x86";
  PutLe32(b, 0);
  PutLe32(b, 32);
  PutLe32(b, table.empty() ? 0 : 1);
  PutLe32(b, static_cast<uint32_t>(count));
  PutLe32(b, static_cast<uint32_t>(height) * ((width + 7) / 8));
  PutLe32(b, static_cast<uint32_t>(height));
  PutLe32(b, width);
  for (int g = 0; g < count; ++g) {
    for (uint8_t row : Glyph(g, height)) {
      for (uint32_t k = 0; k < (width + 7) / 8; ++k) b.push_back(static_cast<char>(row));
    }
  }
  for (const auto& chars : table) {
    for (char32_t cp : chars) b += Utf8(cp);
    b += "\xFE" + Utf8('Q') + Utf8(0x0301);
    b += '\xFF';
  }
  return b;
}

// A PSF1 font of 256 or 512 glyphs, with a 16-bit table when table is not empty.
std::string Psf1(int height, const std::vector<std::vector<char32_t>>& table, bool wide) {
  std::string b = "\x36\x04";
  b.push_back(static_cast<char>((wide ? 1 : 0) | (table.empty() ? 0 : 2)));
  b.push_back(static_cast<char>(height));
  const int count = wide ? 512 : 256;
  for (int g = 0; g < count; ++g) {
    for (uint8_t row : Glyph(g, height)) b.push_back(static_cast<char>(row));
  }
  auto word = [&](uint16_t v) {
    b.push_back(static_cast<char>(v & 0xFF));
    b.push_back(static_cast<char>(v >> 8));
  };
  for (int g = 0; g < count && !table.empty(); ++g) {
    if (static_cast<size_t>(g) < table.size()) {
      for (char32_t cp : table[g]) word(static_cast<uint16_t>(cp));
    }
    word(0xFFFF);
  }
  return b;
}

void WriteGzip(const std::string& path, const std::string& bytes) {
  gzFile f = gzopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size())),
            static_cast<int>(bytes.size()));
  gzclose(f);
}

TEST(PsfFont, TableArrangesGlyphsInCodePageOrderWithStandIns) {
  // Glyph 0 is the replacement character, 1 'A' (also Greek capital alpha), 2 '?', 3 '┐',
  // 4 the space, 5 '☺', 6 '╔'.
  const std::vector<std::vector<char32_t>> table = {{0xFFFD}, {'A', 0x0391}, {'?'},   {0x2510},
                                                    {' '},    {0x263A},      {0x2554}};
  TempDir dir;
  for (bool gz : {false, true}) {
    SCOPED_TRACE(gz ? "gzip" : "plain");
    const std::string path = (dir.path() / (gz ? "f.psf.gz" : "f.psf")).string();
    if (gz) {
      WriteGzip(path, Psf2(14, table, 7));
    } else {
      dir.Write("f.psf", Psf2(14, table, 7));
    }
    BitmapFont font;
    std::string error;
    ASSERT_TRUE(LoadPsfFont(path, &font, &error)) << error;
    EXPECT_EQ(font.height, 14);
    EXPECT_TRUE(Shows(font, 'A', 1));
    EXPECT_TRUE(Shows(font, '?', 2));
    EXPECT_TRUE(Shows(font, 0xBF, 3));  // ┐
    EXPECT_TRUE(Shows(font, 0xB7, 3));  // ╖ takes the single-line corner
    EXPECT_TRUE(Shows(font, 0x01, 5));  // ☺
    EXPECT_TRUE(Shows(font, 0xC9, 6));  // ╔
    EXPECT_TRUE(Shows(font, 0x20, 4));
    EXPECT_TRUE(Shows(font, 0x00, 4));
    EXPECT_TRUE(Shows(font, 0xFF, 4));  // no-break space
    EXPECT_TRUE(Shows(font, 'Z', 0));   // missing: the replacement glyph
    EXPECT_TRUE(Shows(font, 'Q', 0));   // only in a sequence, so missing
  }
}

TEST(PsfFont, MissingCharactersWithoutAReplacementGlyph) {
  TempDir dir;
  // '?' and 'A' only: a missing character shows '?', the blanks stay blank.
  dir.Write("f.psf", Psf1(8, {{'?'}, {'A'}}, false));
  BitmapFont font;
  std::string error;
  ASSERT_TRUE(LoadPsfFont("f.psf", &font, &error)) << error;
  EXPECT_EQ(font.height, 8);
  EXPECT_TRUE(Shows(font, 'A', 1));
  EXPECT_TRUE(Shows(font, 'Z', 0));
  EXPECT_TRUE(Shows(font, 0xC4, 0));
  for (uint8_t ch : {0x00, 0x20, 0xFF}) EXPECT_TRUE(Blank(font, ch)) << int{ch};
}

TEST(PsfFont, Psf1OfFiveHundredTwelveGlyphsAndFontsWithoutATable) {
  TempDir dir;
  std::vector<std::vector<char32_t>> table(301);
  table[300] = {'A'};
  table[7] = {0x2500};
  dir.Write("wide.psf", Psf1(16, table, true));
  BitmapFont font;
  std::string error;
  ASSERT_TRUE(LoadPsfFont("wide.psf", &font, &error)) << error;
  EXPECT_TRUE(Shows(font, 'A', 300));
  EXPECT_TRUE(Shows(font, 0xC4, 7));  // ─

  // Without a table the glyphs are taken as already in code page 437 order.
  for (const std::string& bytes : {Psf1(8, {}, false), Psf2(8, {}, 256)}) {
    dir.Write("plain.psf", bytes);
    BitmapFont plain;
    ASSERT_TRUE(LoadPsfFont("plain.psf", &plain, &error)) << error;
    for (int ch : {0x00, 0x41, 0xC4, 0xFF}) EXPECT_TRUE(Shows(plain, static_cast<uint8_t>(ch), ch));
  }
}

TEST(PsfFont, FilesThatCannotBeUsed) {
  TempDir dir;
  const std::string good = Psf2(8, {{'A'}}, 1);
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"not a font", "hello, world, this is not a font"},
      {"empty", ""},
      {"truncated PSF2 header", good.substr(0, 20)},
      {"truncated PSF2 glyphs", good.substr(0, 36)},
      {"truncated PSF1 glyphs", Psf1(8, {}, false).substr(0, 1000)},
      {"too wide", Psf2(8, {}, 256, 12)},
      {"too high", Psf2(20, {}, 256)},
  };
  for (const Case& c : cases) {
    dir.Write("bad.psf", c.bytes);
    BitmapFont font;
    font.height = 99;
    std::string error;
    EXPECT_FALSE(LoadPsfFont("bad.psf", &font, &error)) << c.what;
    EXPECT_NE(error.find("bad.psf"), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(font.height, 99) << c.what;  // left as it was
  }
  std::string error;
  BitmapFont font;
  EXPECT_FALSE(LoadPsfFont("absent.psf.gz", &font, &error));
  EXPECT_NE(error.find("absent.psf.gz"), std::string::npos);
}

TEST(ConsoleFonts, SystemFontsCoverTheCharactersTheScreensUse) {
  for (int height : {8, 16}) {
    SCOPED_TRACE(height);
    const std::string path = ConsoleFontPath(height);
    if (path.empty()) GTEST_SKIP() << "no console fonts installed (console-data)";
    if (height == 16) {
      EXPECT_EQ(path, "/usr/share/consolefonts/default8x16.psf.gz");
    }
    BitmapFont font;
    std::string error;
    ASSERT_TRUE(LoadPsfFont(path, &font, &error)) << error;
    EXPECT_EQ(font.height, height);
    for (int ch = 0x21; ch < 0x7F; ++ch) EXPECT_FALSE(Blank(font, static_cast<uint8_t>(ch))) << ch;
    EXPECT_NE(font.rows['A'], font.rows['B']);
    EXPECT_TRUE(Blank(font, ' '));
    for (int r = 0; r < height; ++r) EXPECT_EQ(font.rows[0xDB][r], 0xFF) << r;  // █
    for (int r = height; r < 16; ++r) EXPECT_EQ(font.rows['A'][r], 0);
    // The frames' pieces reach the cell's edges, so that they join up.
    for (uint8_t ch : {0xC4, 0xCD}) {  // ─ ═
      bool full_row = false;
      for (int r = 0; r < height; ++r) full_row = full_row || font.rows[ch][r] == 0xFF;
      EXPECT_TRUE(full_row) << int{ch};
    }
    bool vertical = true;
    for (int r = 0; r < height; ++r) vertical = vertical && font.rows[0xB3][r] != 0;  // │
    EXPECT_TRUE(vertical);
  }
}

}  // namespace
}  // namespace mode13
