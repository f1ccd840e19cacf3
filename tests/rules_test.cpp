// SPDX-License-Identifier: GPL-3.0-or-later
// The rules every part of the suite shares, case by case at their boundaries.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rules/averaging.h"
#include "rules/picture_pair.h"
#include "rules/screen.h"
#include "rules/text.h"

namespace mode13::rules {
namespace {

// The level depends on both sides. A width below 640 gives level 1 whatever the height, so 639 x
// 1000 stays at 1. From 640 on, the height alone decides: up to 400 gives 1, 401 to 600 gives 2,
// and 601 or more gives 4. The pairs such as 640 x 400 and 640 x 401 stand on either side of each
// threshold.
TEST(AveragingRule, ChosenBySizeAtEachThreshold) {
  struct Case {
    unsigned width, height;
    int level;
  };
  const Case kCases[] = {
      {1, 1, 1},       {320, 200, 1},   {640, 400, 1}, {640, 401, 2},     {639, 401, 1},
      {639, 1000, 1},  {640, 480, 2},   {640, 600, 2}, {640, 601, 4},     {639, 601, 1},
      {2048, 2048, 4}, {65535, 401, 2}, {641, 600, 2}, {65535, 65535, 4},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ChooseAveragingLevel(c.width, c.height), c.level) << c.width << " x " << c.height;
  }
}

// The levels share one list: each takes a prefix of kSamples whose length is kSampleCount[level].
// Reordering the list therefore changes what the lower levels average, even if the nine positions
// stay the same.
TEST(AveragingRule, EachLevelTakesItsSamplesInOrder) {
  // (column, row) in the block of three source rows, in the order they are summed.
  const std::vector<std::pair<int, int>> kAll = {{1, 0}, {0, 1}, {2, 0}, {2, 1}, {2, 2},
                                                 {1, 2}, {3, 2}, {0, 0}, {1, 1}};
  // Indexed by level. Level 0 takes no samples, so the inner loop does not run for it; level 4
  // takes all nine.
  const std::array<size_t, 5> kCounts = {0, 2, 4, 6, 9};
  for (int level = 0; level <= 4; ++level) {
    // An ASSERT, so that a wrong count ends the test before samples are compared under it.
    ASSERT_EQ(static_cast<size_t>(kSampleCount[level]), kCounts[level]) << "level " << level;
    for (size_t k = 0; k < kCounts[level]; ++k) {
      EXPECT_EQ(kSamples[k].column, kAll[k].first) << "level " << level << " sample " << k;
      EXPECT_EQ(kSamples[k].row, kAll[k].second) << "level " << level << " sample " << k;
    }
  }
}

// Each file is its data behind a 7-byte header: 64,000 + 7 = 64,007 and 768 + 7 = 775. Other code
// and files on disk depend on these sizes, so they are spelt out as plain numbers here.
TEST(PairFormat, SizesOfTheFilesAndTheScreen) {
  EXPECT_EQ(kPictureBytes, 64000);
  EXPECT_EQ(kPaletteBytes, 768);
  EXPECT_EQ(kPictureFileBytes, 64007u);
  EXPECT_EQ(kPaletteFileBytes, 775u);
  EXPECT_EQ(kLastPictureColumn, 319);
  EXPECT_EQ(kLastPictureRow, 199);
  EXPECT_EQ(kTextColumns * kTextRows, 2000);
  EXPECT_EQ(kPictureExtension, ".BLD");
  EXPECT_EQ(kPaletteExtension, ".PLT");
}

TEST(PairFormat, HeadersAsTheFilesBeginAndBack) {
  struct Case {
    MemoryImageHeader header;
    std::array<uint8_t, 7> bytes;
  };
  // After the type byte 0xFD come three words, low byte first: segment, offset and length. The
  // picture's 64,000 is 0xFA00 and so ends the header as 00 FA; the palette's 768 is 0x0300 and
  // ends it as 00 03.
  const Case kCases[] = {
      // A picture saved from the mode 13h screen.
      {{kScreenSegment, kScreenOffset, kPictureBytes}, {0xFD, 0x00, 0xA0, 0x00, 0x00, 0x00, 0xFA}},
      // A palette saved from a buffer at 1234h:0005h.
      {{0x1234, 0x0005, kPaletteBytes}, {0xFD, 0x34, 0x12, 0x05, 0x00, 0x00, 0x03}},
      {{0xFFFF, 0x000F, 0x0102}, {0xFD, 0xFF, 0xFF, 0x0F, 0x00, 0x02, 0x01}},
  };
  for (const Case& c : kCases) {
    // Both directions are held against the written-out bytes, so an encoder and a decoder that
    // agree on the same wrong layout still fail.
    EXPECT_EQ(EncodeMemoryImageHeader(c.header), c.bytes);
    EXPECT_EQ(DecodeMemoryImageHeader(c.bytes), c.header);
  }
}

TEST(PairFormat, OnlyAWholeMemoryImageOfTheRightLengthHasData) {
  std::vector<uint8_t> palette(kPaletteFileBytes, 0);
  const auto header = EncodeMemoryImageHeader({0x1234, 5, kPaletteBytes});
  std::copy(header.begin(), header.end(), palette.begin());
  // Byte 7 is the first after the header. Finding 63 at index 0 of the data below shows that the
  // header has been skipped.
  palette[7] = 63;
  const auto data = MemoryImageData(palette, kPaletteBytes);
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->size(), 768u);
  EXPECT_EQ((*data)[0], 63);

  EXPECT_FALSE(MemoryImageData(palette, kPictureBytes));  // says 768, not 64,000
  // The header still says 768 here and in the shorter copy below. The file's own length has to
  // match as well, to the byte: 776 and 774 are both refused.
  std::vector<uint8_t> longer = palette;
  longer.push_back(0);
  EXPECT_FALSE(MemoryImageData(longer, kPaletteBytes));
  std::vector<uint8_t> shorter(palette.begin(), palette.end() - 1);
  EXPECT_FALSE(MemoryImageData(shorter, kPaletteBytes));
  std::vector<uint8_t> other_type = palette;
  other_type[0] = 0xFE;
  EXPECT_FALSE(MemoryImageData(other_type, kPaletteBytes));
  // Six bytes cannot hold the 7-byte header, so decoding gives no value.
  EXPECT_FALSE(DecodeMemoryImageHeader(std::span(palette).first(6)));
}

TEST(PairFormat, APairShownAsTheVgaShowsIt) {
  std::vector<uint8_t> bld(kPictureFileBytes, 0), plt(kPaletteFileBytes, 0);
  const auto bld_header = EncodeMemoryImageHeader({kScreenSegment, kScreenOffset, kPictureBytes});
  const auto plt_header = EncodeMemoryImageHeader({0x4F0C, 4, kPaletteBytes});
  std::copy(bld_header.begin(), bld_header.end(), bld.begin());
  std::copy(plt_header.begin(), plt_header.end(), plt.begin());
  bld[7 + 0] = 1;        // pixel (0, 0): entry 1
  bld[7 + 63999] = 255;  // pixel (319, 199): entry 255
  // A palette entry is three bytes, red, green and blue, so entry 1 starts at 3 and entry 255 at
  // 765 within the data. The 64 + 5 counts as 5, which widens to the 20 expected in the first
  // pixel.
  const uint8_t entry1[] = {63, 1, 64 + 5};  // bits above the sixth do not count
  const uint8_t entry255[] = {32, 16, 0};
  std::copy(std::begin(entry1), std::end(entry1), plt.begin() + 7 + 3);
  std::copy(std::begin(entry255), std::end(entry255), plt.begin() + 7 + 765);
  // Filled with 7 so that pixels of entry 0 can be told from ones never written: the second pixel
  // must become 0, 0, 0 with alpha 255.
  std::vector<uint8_t> rgba(kPictureRgbaBytes, 7);
  ASSERT_TRUE(PairToRgba(bld, plt, std::span<uint8_t, kPictureRgbaBytes>(rgba)));
  EXPECT_EQ(std::vector<uint8_t>(rgba.begin(), rgba.begin() + 8),
            (std::vector<uint8_t>{255, 4, 20, 255, 0, 0, 0, 255}));
  EXPECT_EQ(std::vector<uint8_t>(rgba.end() - 4, rgba.end()),
            (std::vector<uint8_t>{130, 65, 0, 255}));

  // Anything but the two whole files shows nothing and leaves the pixels alone.
  std::vector<uint8_t> short_bld(bld.begin(), bld.end() - 1);
  std::vector<uint8_t> wrong_length = plt;
  // Changes the low byte of the length word, so the header says 0x0302, or 770, while the file
  // keeps its 775 bytes.
  wrong_length[5] = 0x02;
  const std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> kNotPairs = {
      {plt, bld}, {short_bld, plt}, {bld, wrong_length}, {bld, {}}};
  // One buffer goes through all the refused pairs, so the single comparison after the loop catches
  // a write made by any of them.
  std::vector<uint8_t> untouched(kPictureRgbaBytes, 7);
  for (const auto& [picture, palette] : kNotPairs) {
    EXPECT_FALSE(PairToRgba(picture, palette, std::span<uint8_t, kPictureRgbaBytes>(untouched)));
  }
  EXPECT_EQ(untouched, std::vector<uint8_t>(kPictureRgbaBytes, 7));
}

// The expected values are four times the component plus its top two bits: 42 gives 168 + 2 = 170,
// and 63 gives 252 + 3 = 255. Only the low six bits count, so 64 gives 0 and 0xFF gives the same
// as 63.
TEST(PcColours, SixBitComponentsWidenToTheFullRange) {
  const std::pair<uint8_t, uint8_t> kCases[] = {
      {0, 0}, {1, 4}, {16, 65}, {21, 85}, {42, 170}, {62, 251}, {63, 255}, {64, 0}, {0xFF, 255}};
  for (const auto& [six, eight] : kCases) EXPECT_EQ(WidenComponent(six), eight) << int{six};
}

TEST(PcColours, TheSixteenTextColoursOfTheVga) {
  // Alpha is in the top byte, then red, green and blue. Colour 6 breaks the pattern of the bits:
  // its green is 0x55, not 0xAA, which makes it brown instead of dark yellow.
  const std::array<uint32_t, 16> kArgb = {0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA,
                                          0xFFAA0000, 0xFFAA00AA, 0xFFAA5500, 0xFFAAAAAA,
                                          0xFF555555, 0xFF5555FF, 0xFF55FF55, 0xFF55FFFF,
                                          0xFFFF5555, 0xFFFF55FF, 0xFFFFFF55, 0xFFFFFFFF};
  for (int colour = 0; colour < 16; ++colour) {
    EXPECT_EQ(TextColourArgb(colour), kArgb[colour]) << "colour " << colour;
  }
}

TEST(PcColours, AnsiNumbersSwapBlueAndRed) {
  // The PC's colour bits are blue 1, green 2, red 4; ANSI's are red 1, green 2, blue 4.
  for (int pc = 0; pc < 8; ++pc) {
    // Cyan, for example, is 3 on the PC (blue and green) and must give 6. Green keeps its place,
    // so its bit is compared without a shift.
    const int ansi = kAnsiColour[pc];
    EXPECT_EQ(ansi & 1, (pc >> 2) & 1) << "colour " << pc;
    EXPECT_EQ(ansi & 2, pc & 2) << "colour " << pc;
    EXPECT_EQ((ansi >> 2) & 1, pc & 1) << "colour " << pc;
  }
}

TEST(TextAttributes, DecodedIntoColoursBlinkAndBrightness) {
  struct Case {
    uint8_t attribute;
    int foreground, background;
    bool blink, bright;
  };
  // The low four bits are the foreground, the next three the background and the top bit is blink;
  // bright is bit 3 of the foreground. 0xF8 thus splits into foreground 8, background 7, blinking
  // and bright, while 0x86 blinks without being bright.
  const Case kCases[] = {
      {0x00, 0, 0, false, false}, {0x07, 7, 0, false, false}, {0x08, 8, 0, false, true},
      {0x0F, 15, 0, false, true}, {0x1E, 14, 1, false, true}, {0x70, 0, 7, false, false},
      {0x8E, 14, 0, true, true},  {0xF8, 8, 7, true, true},   {0x86, 6, 0, true, false},
  };
  for (const Case& c : kCases) {
    const TextAttribute a = DecodeAttribute(c.attribute);
    EXPECT_EQ(a.foreground, c.foreground) << int{c.attribute};
    EXPECT_EQ(a.background, c.background) << int{c.attribute};
    EXPECT_EQ(a.blink, c.blink) << int{c.attribute};
    EXPECT_EQ(a.bright, c.bright) << int{c.attribute};
  }
}

TEST(TextAttributes, EncodedFromConsoleColourNumbers) {
  struct Case {
    int foreground, background;
    uint8_t attribute;
  };
  // 30 and 31 are yellow and bright white blinking; 0 on 0 shows nothing.
  const Case kCases[] = {{0, 0, 0x00},  {2, 0, 0x02},  {7, 0, 0x07},  {15, 0, 0x0F},
                         {30, 0, 0x8E}, {31, 0, 0x8F}, {14, 1, 0x1E}, {16, 7, 0xF0}};
  // A foreground of 16 or more carries blink, which moves to the top bit: 30 is 16 + 14 and gives
  // 0x80 + 0x0E = 0x8E. The background goes into bits 4 to 6, so 16 on 7 gives 0x80 + 0x70 = 0xF0.
  for (const Case& c : kCases) {
    EXPECT_EQ(EncodeAttribute(c.foreground, c.background), c.attribute)
        << c.foreground << " on " << c.background;
  }
}

TEST(TextRules, AsciiCaseFoldingLeavesOtherBytesAlone) {
  EXPECT_EQ(AsciiUpper(std::string("sunset.gif")), "SUNSET.GIF");
  EXPECT_EQ(AsciiLower(std::string("C:\\PICS\\A.BLD")), "c:\\pics\\a.bld");
  // The neighbours of the letters and bytes past ASCII stay.
  EXPECT_EQ(AsciiUpper(std::string("@[`{az\xE9\x82")), "@[`{AZ\xE9\x82");
  EXPECT_EQ(AsciiLower(std::string("@[`{AZ\xC9\x90")), "@[`{az\xC9\x90");
  EXPECT_TRUE(EqualIgnoringAsciiCase("Pic.Bld", "PIC.BLD"));
  EXPECT_FALSE(EqualIgnoringAsciiCase("PIC.BLD", "PIC.BL"));
  // Both pairs here differ only in bit 0x20, as a letter's two cases do. Folding by that bit alone
  // would make them equal.
  EXPECT_FALSE(EqualIgnoringAsciiCase("\xE9", "\xC9"));
  EXPECT_FALSE(EqualIgnoringAsciiCase("@", "`"));
  EXPECT_TRUE(EndsWithIgnoringAsciiCase("photo.GIF", ".gif"));
  EXPECT_TRUE(EndsWithIgnoringAsciiCase(".gif", ".GIF"));
  // A text shorter than the ending cannot match; one that equals the ending, as above, does.
  EXPECT_FALSE(EndsWithIgnoringAsciiCase("gif", ".gif"));
  EXPECT_FALSE(EndsWithIgnoringAsciiCase("photo.gift", ".gif"));
}

TEST(TextRules, SeparatorsAreBothSlashes) {
  for (char c : {'/', '\\'}) EXPECT_TRUE(IsSeparator(c)) << c;
  for (char c : {':', '.', ' ', '|', '\0'}) EXPECT_FALSE(IsSeparator(c)) << int{c};
}

TEST(TextRules, Utf8DecodedOnlyWhenWellFormed) {
  struct Case {
    std::string bytes;
    char32_t first;
    size_t after;  // where the next sequence starts
  };
  // A malformed sequence moves the position by one byte only, however long its lead byte claims it
  // to be, so the bytes after it are looked at afresh. U+FFFF is well-formed and is decoded like
  // any other.
  const Case kCases[] = {
      {"A", U'A', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\xEF\xBF\xBF", 0xFFFF, 3},
      {"\x80", kNotUtf8, 1},              // a continuation byte alone
      {"\xC3", kNotUtf8, 1},              // cut off
      {"\xE2\x82", kNotUtf8, 1},          // cut off
      {"\xC3\x41", kNotUtf8, 1},          // the next byte is no continuation
      {"\xC0\xAF", kNotUtf8, 1},          // overlong '/'
      {"\xE0\x80\xAF", kNotUtf8, 1},      // overlong '/'
      {"\xE0\x9F\xBF", kNotUtf8, 1},      // overlong U+07FF
      {"\xC1\xBF", kNotUtf8, 1},          // overlong U+007F
      {"\xF0\x8F\xBF\xBF", kNotUtf8, 1},  // overlong U+FFFF
      {"\xED\xA0\x80", kNotUtf8, 1},      // a surrogate
      {"\xF4\x90\x80\x80", kNotUtf8, 1},  // past U+10FFFF
      {"\xF8\x88\x80\x80\x80", kNotUtf8, 1},
      {"\xFF", kNotUtf8, 1},
  };
  for (const Case& c : kCases) {
    size_t at = 0;
    EXPECT_EQ(NextUtf8(c.bytes, &at), c.first) << testing::PrintToString(c.bytes);
    EXPECT_EQ(at, c.after) << testing::PrintToString(c.bytes);
  }
  // A sequence cut off by the end of the text is not completed from the bytes beyond it.
  const std::string whole = "\xE2\x82\xAC";
  // The view ends early while the missing bytes still lie in memory right behind it, so a decoder
  // that ignored the view's length would return the euro sign.
  for (size_t cut = 1; cut < whole.size(); ++cut) {
    size_t at = 0;
    EXPECT_EQ(NextUtf8(std::string_view(whole).substr(0, cut), &at), kNotUtf8) << cut;
    EXPECT_EQ(at, 1u) << cut;
  }
  // Decoding goes on after a malformed byte.
  const std::string text = "\xC3\x41\xC3\xA9";
  // The position goes 0, 1, 2, 4: the lone lead byte costs one step, then 'A' is read as itself.
  // The loop relies on each call moving at least one byte on.
  size_t at = 0;
  std::vector<char32_t> got;
  while (at < text.size()) got.push_back(NextUtf8(text, &at));
  EXPECT_EQ(got, (std::vector<char32_t>{kNotUtf8, U'A', 0xE9}));

  // The text must be exactly one well-formed sequence; anything left over, an empty text or a
  // cut-off one gives kNotUtf8.
  EXPECT_EQ(OneCodePoint("\xC3\xA9"), 0xE9u);
  EXPECT_EQ(OneCodePoint("ab"), kNotUtf8);
  EXPECT_EQ(OneCodePoint(""), kNotUtf8);
  EXPECT_EQ(OneCodePoint("\xC3"), kNotUtf8);
}

TEST(TextRules, LinesBreakAtBlanksNeverInsideAWord) {
  using Lines = std::vector<std::string>;
  const std::string summary =
      "mode13: wrote SUNSET.BLD (64,007 bytes) and SUNSET.PLT (775 bytes); TEMP.RAW kept "
      "(307,200 bytes)";
  const struct {
    std::string line;
    size_t width;
    Lines lines;
  } kCases[] = {
      {summary, 80,
       {"mode13: wrote SUNSET.BLD (64,007 bytes) and SUNSET.PLT (775 bytes); TEMP.RAW",
        "        kept (307,200 bytes)"}},
      {summary, 40,
       {"mode13: wrote SUNSET.BLD (64,007 bytes)", "        and SUNSET.PLT (775 bytes);",
        "        TEMP.RAW kept (307,200 bytes)"}},
      {"short", 80, {"short"}},
      {"exactly ten", 11, {"exactly ten"}},  // a line as wide as the screen stays one
      {"a verylongword b", 6, {"a", "        verylongword", "        b"}},  // whole, if wider
      {"", 80, {""}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(BreakAtBlanks(c.line, c.width, 8), c.lines) << c.line << " in " << c.width;
  }
  // Width is counted in characters of the string's own type: the whole is 4 wide characters, one
  // over the limit, and the second line's two fit.
  EXPECT_EQ(BreakAtBlanks(std::wstring(L"\u00D7 \u00D7\u00D7"), 3, 0),
            (std::vector<std::wstring>{L"\u00D7", L"\u00D7\u00D7"}));
}

}  // namespace
}  // namespace mode13::rules
