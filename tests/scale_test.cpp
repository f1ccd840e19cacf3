// SPDX-License-Identifier: GPL-3.0-or-later
// The column map, the two row scalers and the nearest palette colour search.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/startup.h"
#include "scale/average.h"
#include "scale/colour_search.h"
#include "scale/columnmap.h"
#include "test_pc.h"

namespace mode13 {
namespace {

using testing::TestPc;

// Components run from 0 to 63 except where the byte arithmetic itself is under test, as with the
// target red of 200 or the palette of full bytes.
struct Rgb {
  uint8_t red, green, blue;
};
using Palette = std::array<Rgb, 256>;  // value-initialised entries are black

// GoogleTest builds a new fixture for each test, so no buffer contents, loaded map or search table
// carry over from one test to the next. A nearest-row test fills Source(), calls UseMapFor and
// then ScaleNearest. An averaging test calls UsePalette, fills Source() and calls Average, with
// the width passed directly. Both kinds read their result back through Picture(), where row r
// starts at byte r * 320.
class ScaleTest : public ::testing::Test {
 protected:
  ScaleTest() {
    // The buffers have to be obtained before they can be cleared, and the accessors below resolve
    // far pointers held in the state, so all this runs before any test body.
    ObtainBuffers(s);
    ClearBuffers(s);
    PublishBufferAddresses(s);
  }

  uint8_t* Source() { return Far(s, s.SourceRow); }
  uint8_t* Picture() { return Far(s, s.PictureBuffer); }
  // Entries are 16-bit words with the low byte first, put together by hand so the result does not
  // depend on the host's byte order. Entry 319 for width 2048 is 2041, or 0x07F9: bytes F9 and 07,
  // giving 0xF9 | 0x07 << 8.
  uint16_t MapEntry(int x) {
    const uint8_t* map = Far(s, s.ColumnMap);
    return static_cast<uint16_t>(map[2 * x] | map[2 * x + 1] << 8);
  }

  // Filling writes the table into the ColumnMap buffer and loading hands that table to the scaler,
  // so both steps are needed, in this order, before ScaleNearest can use a new width.
  void UseMapFor(uint16_t width) {
    FillColumnMap(s, width);
    LoadColumnMap(s, s.ColumnMap.segment, s.ColumnMap.offset);
  }
  // The source address comes before the picture address here, the reverse of ScaleRowAveraged
  // below. All the arguments are plain numbers, so a swapped pair would still compile.
  void ScaleNearest(int16_t row) {
    ScaleRowNearest(s, s.SourceRow.segment, s.SourceRow.offset, s.PictureBuffer.segment,
                    s.PictureBuffer.offset, row);
  }

  // Writes the palette into PaletteBuffer and loads the search tables from it.
  void UsePalette(const Palette& palette) {
    // The buffer holds 256 packed red, green, blue triples, 768 bytes in all, so entry 10 starts
    // at byte 30.
    uint8_t* bytes = Far(s, s.PaletteBuffer);
    for (int i = 0; i < 256; ++i) {
      bytes[3 * i] = palette[i].red;
      bytes[3 * i + 1] = palette[i].green;
      bytes[3 * i + 2] = palette[i].blue;
    }
    // The search has tables of its own, so writing the buffer is not enough: this load has to
    // follow each change of palette.
    LoadSearchPalette(s, s.PaletteBuffer.segment, s.PaletteBuffer.offset);
  }
  // Takes the destination first, then the source and the palette buffer. UsePalette must have run
  // before, since the call is given PaletteBuffer and its result is looked up in the search
  // tables.
  void Average(int16_t width, int16_t row, int16_t level) {
    ScaleRowAveraged(s, s.PictureBuffer.segment, s.PictureBuffer.offset, s.SourceRow.segment,
                     s.SourceRow.offset, s.PaletteBuffer.segment, s.PaletteBuffer.offset, width,
                     row, level);
  }

  TestPc pc;
  // Bound to a member of pc, so pc must stay declared above it: members are initialised in
  // declaration order.
  State& s = pc.s;
};

// --- Column map and nearest-neighbour rows ---------------------------------------------------

TEST_F(ScaleTest, ColumnMapExamples) {
  struct Case {
    uint16_t width;
    std::vector<uint16_t> first;
    uint16_t last;
  };
  // The expected entries equal floor(x * width / 320). For width 100, entry 3 is 300 / 320 = 0 and
  // entry 4 is 400 / 320 = 1; for width 2048, entry 319 is 653312 / 320 = 2041.
  const Case cases[] = {
      {320, {0, 1, 2, 3, 4}, 319},
      {640, {0, 2, 4, 6}, 638},
      {100, {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3}, 99},
      {2048, {0, 6, 12, 19, 25}, 2041},
      {1, {0, 0, 0}, 0},
  };
  uint8_t* map = Far(s, s.ColumnMap);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    // Set again for each width, so an overrun is pinned on the width that caused it.
    map[640] = 0xAB;  // entry 320, which the fill leaves alone
    map[641] = 0xCD;
    FillColumnMap(s, c.width);
    for (int x = 0; x < static_cast<int>(c.first.size()); ++x)
      EXPECT_EQ(MapEntry(x), c.first[x]) << x;
    EXPECT_EQ(MapEntry(319), c.last);
    EXPECT_EQ(map[640], 0xAB);
    EXPECT_EQ(map[641], 0xCD);
  }
}

TEST_F(ScaleTest, ColumnMapStaysInsideTheRowAndNeverDecreases) {
  for (uint16_t width = 1; width <= 2048; ++width) {
    FillColumnMap(s, width);
    ASSERT_EQ(MapEntry(0), 0) << width;
    for (int x = 1; x < 320; ++x) {
      ASSERT_GE(MapEntry(x), MapEntry(x - 1)) << width << " " << x;
      // Entry 0 is already known to be 0, below any width of 1 or more, so starting at x = 1 still
      // covers the whole row.
      ASSERT_LT(MapEntry(x), width) << width << " " << x;
    }
  }
}

TEST_F(ScaleTest, NearestRowCopiesTheMappedSourceBytes) {
  std::mt19937 random(7);
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  for (int i = 0; i < int{kSourceRowBytes}; ++i) Source()[i] = static_cast<uint8_t>(random());
  const uint8_t* src = Source();
  const uint8_t* row = Picture() + 5 * 320;

  UseMapFor(320);
  ScaleNearest(5);
  EXPECT_EQ(std::memcmp(row, src, 320), 0);

  UseMapFor(1);
  ScaleNearest(5);
  for (int x = 0; x < 320; ++x) ASSERT_EQ(row[x], src[0]) << x;

  UseMapFor(2048);
  ScaleNearest(5);
  // The expected offsets are the map entries for width 2048: 318 * 2048 / 320 = 2035.2 and 319 *
  // 2048 / 320 = 2041.6, both rounded down.
  EXPECT_EQ(row[0], src[0]);
  EXPECT_EQ(row[1], src[6]);
  EXPECT_EQ(row[318], src[2035]);
  EXPECT_EQ(row[319], src[2041]);
}

TEST_F(ScaleTest, NearestRow199WritesOnlyItsOwnBytes) {
  for (int i = 0; i < 320; ++i) Source()[i] = static_cast<uint8_t>(i + 1);
  std::memset(Picture(), 0xEE, kPictureBufferBytes);
  UseMapFor(320);
  ScaleNearest(199);
  for (uint32_t i = 0; i < kPictureBufferBytes; ++i) {
    // Row 199 covers bytes 199 * 320 = 63680 up to, but not including, 64000. Scanning the whole
    // buffer also catches writes before the row or after it.
    const bool in_row = i >= 63680 && i < 64000;
    // The cast wraps the expected value just as the source fill did: column 255 holds 256 cut to a
    // byte, which is 0.
    ASSERT_EQ(Picture()[i], in_row ? static_cast<uint8_t>(i - 63680 + 1) : 0xEE) << i;
  }
}

TEST_F(ScaleTest, ReloadedMapChangesOnlyLaterRows) {
  // Steps of 3 modulo 256 make Source()[2 * x] differ from Source()[x] except where x is a
  // multiple of 256, so the two maps give clearly different rows.
  for (int i = 0; i < 640; ++i) Source()[i] = static_cast<uint8_t>(i * 3 + 1);
  UseMapFor(640);
  ScaleNearest(0);
  // A rebuilt map does nothing until it is loaded: the scaler reads its own copy.
  FillColumnMap(s, 320);
  ScaleNearest(1);
  LoadColumnMap(s, s.ColumnMap.segment, s.ColumnMap.offset);
  ScaleNearest(2);
  // Rows 0 and 1 both show the 640 map, although the buffer already held the 320 map when row 1
  // was scaled; row 2 shows the 320 map after its load.
  for (int x = 0; x < 320; ++x) {
    ASSERT_EQ(Picture()[x], Source()[2 * x]) << x;
    ASSERT_EQ(Picture()[320 + x], Source()[2 * x]) << x;
    ASSERT_EQ(Picture()[640 + x], Source()[x]) << x;
  }
}

// --- Colour-averaging rows --------------------------------------------------------------------

TEST_F(ScaleTest, AveragingTakesEachLevelsSamples) {
  // One white probe among black pixels: output column 100 turns grey exactly when one of its
  // samples lands on the probe (any average of one white among 2..9 samples is nearest grey).
  Palette palette{};
  palette[1] = {63, 63, 63};
  // One white sample averages to 63 / 2 = 31, 63 / 4 = 15, 63 / 6 = 10 or 63 / 9 = 7 at levels 1
  // to 4. Each is nearer to 7 than to 0 or 63; even 31 is 24 away from 7 but 32 away from 63.
  palette[2] = {7, 7, 7};
  UsePalette(palette);
  // Pairs are (column, row) offsets from the mapped source pixel. Each level keeps the samples of
  // the levels below it and adds its own, making 2, 4, 6 and 9 in total, which is why expected is
  // only ever appended to.
  const std::vector<std::vector<std::pair<int, int>>> added = {
      {{1, 0}, {0, 1}}, {{2, 0}, {2, 1}}, {{2, 2}, {1, 2}}, {{3, 2}, {0, 0}, {1, 1}}};
  std::vector<std::pair<int, int>> expected;
  for (int16_t level = 1; level <= 4; ++level) {
    expected.insert(expected.end(), added[level - 1].begin(), added[level - 1].end());
    for (int dr = 0; dr < 3; ++dr) {
      for (int dc = 0; dc < 5; ++dc) {
        std::memset(Source(), 0, kSourceRowBytes);
        Source()[100 + dc + dr * 320] = 1;
        Average(320, 3, level);
        const bool sampled =
            std::find(expected.begin(), expected.end(), std::pair{dc, dr}) != expected.end();
        // A miss averages pure black. Entries 0 and 3 to 255 are all black, and a tie goes to the
        // highest index, hence 255.
        EXPECT_EQ(Picture()[3 * 320 + 100], sampled ? 2 : 255)
            << "level " << level << " (" << dc << "," << dr << ")";
      }
    }
  }
}

TEST_F(ScaleTest, AveragingDividesEachLevelsSumDroppingTheRemainder) {
  // Entry 10 + v is (v, 0, 0); all samples are entry 73 (63, 0, 0) but one, which is black.
  Palette palette{};
  for (int v = 0; v < 64; ++v) palette[10 + v] = {static_cast<uint8_t>(v), 0, 0};
  UsePalette(palette);
  std::memset(Source(), 73, 3 * 320);
  Source()[320 + 100] = 0;                      // sample (0, 1) of column 100, taken at every level
  // Dropping the remainder matters at level 1, where 31.5 becomes 31, and at level 3, where 52.5
  // becomes 52. Rounding up would land on the next palette entry, since each red value has its
  // own.
  const int expected_red[] = {31, 47, 52, 56};  // 63 >> 1, 189 >> 2, 315 / 6, 504 / 9
  for (int16_t level = 1; level <= 4; ++level) {
    Average(320, 0, level);
    EXPECT_EQ(Picture()[100], 10 + expected_red[level - 1]) << "level " << level;
  }
}

TEST_F(ScaleTest, AveragingWritesColumns0To318OfItsRowOnly) {
  // Rows of (10, 20, 30) over rows of (11, 21, 31): the level-1 sums 21, 41, 61 halve to the
  // first colour in every component.
  Palette palette{};
  palette[5] = {10, 20, 30};
  palette[6] = {11, 21, 31};
  UsePalette(palette);
  std::memset(Source(), 5, 320);
  std::memset(Source() + 320, 6, 320);
  for (int16_t level = 1; level <= 4; ++level) {
    std::memset(Picture(), 0xEE, kPictureBufferBytes);
    Average(320, 7, level);
    for (uint32_t i = 0; i < kPictureBufferBytes; ++i) {
      // Column 319 must keep its 0xEE, so the row ends after 319 bytes.
      const bool written = i >= 7 * 320 && i < 7 * 320 + 319;
      // Colours are compared at level 1 only: levels 3 and 4 also sample source row 2, which this
      // test does not fill.
      if (written && level == 1) {
        ASSERT_EQ(Picture()[i], 5) << i;
      } else if (!written) {
        ASSERT_EQ(Picture()[i], 0xEE) << "level " << level << " byte " << i;
      }
    }
  }
}

TEST_F(ScaleTest, AveragingSamplePastTheRowEndLandsInTheNextRow) {
  // Width 100, column 318: sx = 99, so sample (1, 0) is offset 100, the first pixel of row 1.
  Palette palette{};
  palette[1] = {20, 40, 60};
  palette[2] = {22, 42, 62};
  palette[3] = {21, 41, 61};
  UsePalette(palette);
  // Source rows are packed at the given width, so row 1 starts at offset 100. The two samples
  // average to (42 / 2, 82 / 2, 122 / 2) = (21, 41, 61), which is entry 3.
  Source()[100] = 1;
  Source()[199] = 2;  // sample (0, 1)
  Average(100, 0, 1);
  EXPECT_EQ(Picture()[318], 3);
}

TEST_F(ScaleTest, AveragingRowsOfOneIndexGiveThatIndex) {
  Palette palette;
  std::mt19937 random(11);
  // Red holds the low six bits of i and blue the high six, so together they identify i whatever
  // green is. Averaging equal samples returns the exact colour, which then matches one entry
  // alone.
  for (int i = 0; i < 256; ++i) {  // distinct colours
    palette[i] = {static_cast<uint8_t>(i & 63), static_cast<uint8_t>(random() % 64),
                  static_cast<uint8_t>(i >> 2)};
  }
  UsePalette(palette);
  for (int index : {0, 17, 200, 255}) {
    std::memset(Source(), index, kSourceRowBytes);
    for (int16_t level = 1; level <= 4; ++level) {
      Average(640, 2, level);
      for (int x = 0; x < 319; ++x) {
        ASSERT_EQ(Picture()[2 * 320 + x], index) << "level " << level << " x " << x;
      }
    }
  }
}

// --- Nearest palette colour --------------------------------------------------------------------

TEST_F(ScaleTest, NearestColourCases) {
  Palette sixteen{};
  for (int i = 1; i < 16; ++i) {
    sixteen[i] = {static_cast<uint8_t>(10 + 3 * i), static_cast<uint8_t>(60 - 2 * i), 40};
  }
  Palette duplicates{};
  duplicates[7] = duplicates[12] = {33, 33, 33};
  duplicates[20] = {63, 0, 0};
  Palette pair{};
  // A red of 15 is 5 away from both entries and 15 away from black, so only the tie rule decides
  // between 3 and 9.
  pair[3] = {10, 0, 0};
  pair[9] = {20, 0, 0};
  Palette red{};
  red[1] = {63, 0, 0};
  struct Case {
    const char* name;
    const Palette& palette;
    Rgb target;
    uint8_t expected;
  };
  const Case cases[] = {
      {"exact match", sixteen, sixteen[6], 6},
      {"duplicate colour takes the higher index", duplicates, {33, 33, 33}, 12},
      {"near a duplicate too", duplicates, {30, 36, 30}, 12},
      {"black target with undefined entries", sixteen, {0, 0, 0}, 255},
      {"nearer black than any colour", sixteen, {3, 2, 4}, 255},
      {"halfway takes the higher index", pair, {15, 0, 0}, 9},
      // 200 - 63 is 137 as a byte, taken as 119; 200 - 0 is 200, taken as 56.
      {"byte differences wrap", red, {200, 0, 0}, 255},
  };
  for (const Case& c : cases) {
    UsePalette(c.palette);
    // Both searches are held to the same written answers, so an error they share would still show
    // here, which comparing them with each other cannot reveal.
    EXPECT_EQ(FindNearestColour(s.scale, c.target.red, c.target.green, c.target.blue), c.expected)
        << c.name;
    EXPECT_EQ(FindNearestColourPlain(s.scale, c.target.red, c.target.green, c.target.blue),
              c.expected)
        << c.name;
  }
}

TEST_F(ScaleTest, StoreWritesOneByteFromTheLowBytes) {
  Palette palette{};
  palette[1] = {10, 20, 30};
  UsePalette(palette);
  std::memset(Picture(), 0xEE, kPictureBufferBytes);
  const auto segment = static_cast<uint16_t>(s.PictureBuffer.segment);
  const auto offset = static_cast<uint16_t>(s.PictureBuffer.offset + 12345);
  // The high bytes are deliberate clutter: 0x100 | 10 is 266, whose low byte is 10. Only the low
  // bytes together give (10, 20, 30), an exact match for entry 1.
  StoreNearestColour(s, 0x100 | 10, 0x4000 | 20, 0xFF00 | 30, segment, offset);
  for (uint32_t i = 0; i < kPictureBufferBytes; ++i) {
    ASSERT_EQ(Picture()[i], i == 12345 ? 1 : 0xEE) << i;
  }
}

TEST_F(ScaleTest, ReloadedPaletteReplacesEarlierAnswers) {
  Palette palette{};
  palette[1] = {10, 20, 30};
  UsePalette(palette);
  EXPECT_EQ(FindNearestColour(s.scale, 10, 20, 30), 1);
  // Asking for an exact and a near colour before the reload gives the search a chance to remember
  // both answers; the same questions afterwards must not return the old index 1, which is black by
  // then.
  EXPECT_EQ(FindNearestColour(s.scale, 11, 21, 31), 1);
  palette[1] = {};
  palette[2] = {10, 20, 30};
  UsePalette(palette);
  EXPECT_EQ(FindNearestColour(s.scale, 10, 20, 30), 2);
  EXPECT_EQ(FindNearestColour(s.scale, 11, 21, 31), 2);
}

// The cached search must give the full search's index for every target of every palette,
// ties and undefined (black) entries included.
TEST_F(ScaleTest, FastSearchMatchesTheFullSearchForEveryTarget) {
  std::mt19937 random(1234);
  // Draws depend on the order of the calls, so adding or moving a palette changes the random ones
  // after it. Braced initialisers evaluate left to right, which keeps red, green and blue in a
  // fixed order.
  auto component = [&](int range) { return static_cast<uint8_t>(random() % range); };
  // Palettes whose every target is checked, and others checked at every seventh target.
  struct Checked {
    std::string name;
    // Held by value, because p is overwritten for the next palette after each push_back.
    Palette palette;
    // A step of 7 checks 37450 of the 262144 targets. Being odd, it still runs through all 64 blue
    // values instead of repeating a few.
    int step;
  };
  std::vector<Checked> palettes;

  Palette p{};
  for (Rgb& e : p) e = {component(64), component(64), component(64)};
  palettes.push_back({"random", p, 1});

  p.fill({21, 42, 63});
  palettes.push_back({"all equal", p, 7});

  // A lattice six apart (216 points), the first 40 repeated: many targets lie halfway between
  // entries, on the edges of the cached cells, and duplicates tie everywhere.
  for (int i = 0; i < 256; ++i) {
    const int j = i % 216;
    // Index 100 becomes (4 * 6, 4 * 6, 2 * 6) = (24, 24, 12). Components are multiples of 6 up to
    // 30, so a target component of 3 lies midway between 0 and 6.
    p[i] = {static_cast<uint8_t>(j % 6 * 6), static_cast<uint8_t>(j / 6 % 6 * 6),
            static_cast<uint8_t>(j / 36 * 6)};
  }
  palettes.push_back({"lattice with duplicates", p, 1});

  p = Palette{};
  for (int i = 0; i < 16; ++i) p[i] = {component(64), component(64), component(64)};
  palettes.push_back({"16 colours and a black tail", p, 7});

  for (int i = 0; i < 256; ++i) {
    // Each grey fills four neighbouring entries, so every exact match is a four-way tie: grey 10
    // sits at 40 to 43.
    const auto grey = static_cast<uint8_t>(i / 4);
    p[i] = {grey, grey, grey};
  }
  palettes.push_back({"grey ramp", p, 7});

  // Components past 63 are not made by the GIF reader, but the byte arithmetic covers them.
  for (Rgb& e : p) e = {component(256), component(256), component(256)};
  palettes.push_back({"full bytes", p, 1});

  for (const auto& [name, palette, step] : palettes) {
    UsePalette(palette);
    int mismatches = 0;
    for (int n = 0; n < 64 * 64 * 64; n += step) {
      // n packs three six-bit components with red on top: 4161 is 4096 + 64 + 1, giving (1, 1, 1).
      const auto r = static_cast<uint8_t>(n >> 12), g = static_cast<uint8_t>(n >> 6 & 63),
                 b = static_cast<uint8_t>(n & 63);
      const uint8_t fast = FindNearestColour(s.scale, r, g, b);
      const uint8_t plain = FindNearestColourPlain(s.scale, r, g, b);
      // The increment runs for each mismatch, but only the first three are printed, so a broken
      // search does not flood the log; the total is reported after the loop.
      if (fast != plain && ++mismatches <= 3) {
        ADD_FAILURE() << name << ": (" << int{r} << "," << int{g} << "," << int{b} << ") gives "
                      << int{fast} << ", full search " << int{plain};
      }
    }
    EXPECT_EQ(mismatches, 0) << name;
  }
}

}  // namespace
}  // namespace mode13
