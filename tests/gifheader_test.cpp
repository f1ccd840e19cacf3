// SPDX-License-Identifier: GPL-3.0-or-later
// The GIF header reader: signature search, version check, screen descriptor, global table.
#include "gif/gifheader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "machine/runtime/errors.h"
#include "tests/gif_fixtures.h"

namespace mode13::giftest {
namespace {

using namespace std::string_literals;

// Outputs start as these so that "left unchanged" can be seen.
constexpr uint16_t kUnset = 0xBEEF;
// Above 63, the highest value a six-bit palette byte can hold, so a byte still at 0x55 cannot have
// come from a stored table entry.
constexpr uint8_t kPaletteUnset = 0x55;

struct HeaderResult {
  std::string message;
  // Empty when Header() returned normally, even if it returned a complaint in message; a thrown
  // RuntimeError leaves its code here and message empty.
  std::optional<int> error;
  uint16_t width = kUnset, height = kUnset, colours = kUnset;
  Bytes palette;  // 768 bytes
  Bytes next;     // what GifFile delivers next (up to 4 bytes)
};

HeaderResult ReadHeaderOf(const Bytes& file) {
  GifPc pc;
  std::memset(pc.Palette(), kPaletteUnset, 768);
  pc.Open(file);
  HeaderResult r;
  // The marks must be in place before Header() runs. The fields are copied out after a throw as
  // well, which is how a test sees how far the reader got.
  pc.s.ImageWidth = pc.s.ImageHeight = pc.s.ColourCount = kUnset;
  try {
    r.message = pc.Header();
  } catch (const RuntimeError& e) {
    r.error = e.code();
  }
  r.width = pc.s.ImageWidth;
  r.height = pc.s.ImageHeight;
  r.colours = pc.s.ColourCount;
  r.palette.assign(reinterpret_cast<char*>(pc.Palette()), 768);
  // Reading on shows where the reader stopped in the file. After an error there is no such
  // position to check, so next stays empty.
  if (!r.error) r.next = pc.s.pc.files.Read(kGifFile, 4);
  return r;
}

const Bytes kScreen640x480 = "GIF87a" + Word(640) + Word(480);

TEST(GifHeader, AcceptsGif87aAndLoadsTheGlobalTableInSixBitValues) {
  // 256 entries: entry i = (i, 255 - i, 128), then the first bytes after the table.
  Bytes table;
  for (int i = 0; i < 256; ++i) table += Bytes{char(i), char(255 - i), char(128)};
  // Flags 0xF7 have the top bit set, so a table follows, and 7 in the low three bits, which gives
  // 2 to the power 8 = 256 entries. The s suffix keeps the two zero bytes, at which a plain
  // literal would end.
  HeaderResult r = ReadHeaderOf(kScreen640x480 + "\xF7\x00\x00"s + table + ",xyz");
  EXPECT_EQ(r.message, "");
  EXPECT_EQ(r.width, 640);
  EXPECT_EQ(r.height, 480);
  EXPECT_EQ(r.colours, 256);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(uint8_t(r.palette[3 * i]), i / 4) << i;
    ASSERT_EQ(uint8_t(r.palette[3 * i + 1]), (255 - i) / 4) << i;
    ASSERT_EQ(uint8_t(r.palette[3 * i + 2]), 32) << i;
  }
  EXPECT_EQ(uint8_t(r.palette[3]), 0);   // 3 -> 0
  EXPECT_EQ(uint8_t(r.palette[1]), 63);  // 255 -> 63
  EXPECT_EQ(r.next, ",xyz");             // stands right after the table
}

TEST(GifHeader, ColourCountComesFromTheFlagsWithOrWithoutATable) {
  struct Case {
    uint8_t flags;
    uint16_t colours;
    int table_entries;
  };
  // The count is 2 to the power (low three bits + 1), whether or not bit 7 announces a table: 0x03
  // gives 16 and 0x74 gives 32 with nothing stored, while 0x8F gives 256 and its bit 3 changes
  // nothing.
  for (Case c : {Case{0x80, 2, 2}, Case{0x03, 16, 0}, Case{0x74, 32, 0}, Case{0x8F, 256, 256}}) {
    SCOPED_TRACE(int(c.flags));
    Bytes table;
    // Bytes 4, 8 and 12 are stored divided by four as 1, 2 and 3, which the checks below look for.
    for (int i = 0; i < c.table_entries; ++i) table += "\x04\x08\x0C";
    HeaderResult r = ReadHeaderOf(kScreen640x480 + char(c.flags) + "\x00\x00"s + table + "NEXT");
    EXPECT_EQ(r.message, "");
    EXPECT_EQ(r.colours, c.colours);
    EXPECT_EQ(r.next, "NEXT");
    for (int i = 0; i < 256; ++i) {
      const bool stored = i < c.table_entries;
      ASSERT_EQ(uint8_t(r.palette[3 * i]), stored ? 1 : kPaletteUnset) << i;
      ASSERT_EQ(uint8_t(r.palette[3 * i + 2]), stored ? 3 : kPaletteUnset) << i;
    }
  }
}

TEST(GifHeader, SignatureSearchAndVersionCheck) {
  // 2 x 3 with flags 0: two colours and no table, so the palette stays unset in the accepted cases
  // too.
  const Bytes descriptor = Word(2) + Word(3) + "\x00\x00\x00"s;
  struct Case {
    const char* name;
    Bytes file;
    const char* message;
  };
  // The text before the complaint is what followed the first G, at most two bytes, read but not
  // compared. In "xxGabcdeGIF87a" the search stops at the first G, so "ab" is shown and the proper
  // signature behind it is not tried. "GI" shows just "I", as the file ends there.
  const Case cases[] = {
      {"89a", "GIF89a" + descriptor, "IFBad GIF siganture"},
      {"capital A", "GIF87A" + descriptor, "IFBad GIF siganture"},
      {"empty file", "", "Bad GIF siganture"},
      {"no G at all", "not a picture", "Bad GIF siganture"},
      {"ends inside the signature", "GI", "IBad GIF siganture"},
      {"ends inside the version", "GIF87", "IFBad GIF siganture"},
      {"a G in leading bytes", "xxGabcdeGIF87a" + descriptor, "abBad GIF siganture"},
      {"letters after G not compared", "GXY87a" + descriptor, ""},
      {"leading bytes without G", Bytes(128, '\x01') + "GIF87a" + descriptor, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderResult r = ReadHeaderOf(c.file);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.message, c.message);
    if (*c.message) {
      EXPECT_EQ(r.width, kUnset);
      EXPECT_EQ(r.height, kUnset);
      EXPECT_EQ(r.colours, kUnset);
    } else {
      EXPECT_EQ(r.width, 2);
      EXPECT_EQ(r.height, 3);
      EXPECT_EQ(r.colours, 2);
    }
    EXPECT_EQ(r.palette, Bytes(768, char(kPaletteUnset)));
  }
}

TEST(GifHeader, AFileEndingInsideTheDescriptorOrTableIsError5) {
  struct Case {
    const char* name;
    Bytes file;
    uint16_t width, height, colours;
    int stored_bytes;  // palette bytes stored before the error
  };
  // Width and height are stored as soon as they are read, but the colour count waits for the bytes
  // after the flags: with 0xF7 as the last byte it is still unset.
  const Case cases[] = {
      {"after the six signature bytes", "GIF87a", kUnset, kUnset, kUnset, 0},
      {"inside the width", "GIF87a\x80", kUnset, kUnset, kUnset, 0},
      {"after the width", "GIF87a" + Word(320), 320, kUnset, kUnset, 0},
      {"after the flags byte", kScreen640x480 + "\xF7", 640, 480, kUnset, 0},
      {"before the reserved byte", kScreen640x480 + Bytes("\x80\x00", 2), 640, 480, kUnset, 0},
      // The count is known before the table is read; four of its bytes arrive.
      {"inside the colour table", kScreen640x480 + Bytes("\x81\x00\x00\xFF\xFF\xFF\x80", 7), 640,
       480, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderResult r = ReadHeaderOf(c.file);
    // An empty optional never equals 5, so a normal return fails here as well.
    EXPECT_EQ(r.error, 5);
    EXPECT_EQ(r.width, c.width);
    EXPECT_EQ(r.height, c.height);
    EXPECT_EQ(r.colours, c.colours);
    for (int i = 0; i < 6; ++i) {
      // FF FF FF 80 arrive as 63, 63, 63, 32; the fifth and sixth bytes must still hold the mark.
      const uint8_t want = i < c.stored_bytes ? (i < 3 ? 63 : 32) : kPaletteUnset;
      EXPECT_EQ(uint8_t(r.palette[i]), want) << i;
    }
  }
}

}  // namespace
}  // namespace mode13::giftest
