// SPDX-License-Identifier: GPL-3.0-or-later
// The LZW raster decoder on small hand-made rasters: table rules, interlacing, the end of
// the data, sub-blocks across loads, and where pixels of an odd-sized image go.
//
// Every case is also decoded by the step-by-step yardstick, which must leave exactly the
// same TEMP.RAW, table, input buffer, palette, file position and DOS calls.
#include "gif/decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/gif_harness.h"

namespace mode13::giftest {
namespace {

using namespace std::string_literals;

// A screen of 4 colours (table entry i = (i, 2i, 255 - i)) holding one image whose raster
// is the given LZW data with minimum code size 2.
Bytes Gif2(unsigned width, unsigned height, const Bytes& lzw, unsigned descriptor_flags = 0) {
  return Header(width, height, 0x81) + Descriptor(0, 0, width, height, descriptor_flags) + "\x02" +
         Subblocks(lzw) + ";";
}

// Codes at 3 bits (clear 4, end 5, first free 6) until the table reaches 8 entries.
Bytes Codes3(std::initializer_list<int> codes) {
  std::vector<std::pair<int, int>> packed;
  for (int c : codes) packed.push_back({3, c});
  return PackCodes(packed);
}

Bytes Pixels(std::initializer_list<int> values) {
  Bytes b;
  for (int v : values) b += static_cast<char>(v);
  return b;
}

Bytes Pixels(const std::vector<uint8_t>& values) {
  return Bytes(values.begin(), values.end());
}

// Decodes with the converter, checks the yardstick agrees, and hands back what was seen.
Observed Decode(const Bytes& gif) {
  Observed fast = RunDecode(gif, Decoder::kConverter);
  Observed step = RunDecode(gif, Decoder::kStepByStep);
  EXPECT_EQ(fast.temp_raw, step.temp_raw);
  EXPECT_EQ(fast.table, step.table);
  EXPECT_EQ(fast.input, step.input);
  EXPECT_EQ(fast.calls, step.calls);
  EXPECT_EQ(fast.gif_position, step.gif_position);
  EXPECT_TRUE(fast == step);
  return fast;
}

uint16_t Prefix(const Observed& o, int code) {
  return static_cast<uint16_t>(uint8_t(o.table[4096 + 2 * code]) |
                               uint8_t(o.table[4096 + 2 * code + 1]) << 8);
}

std::vector<uint8_t> Noise(size_t n, int colours, uint32_t seed = 1) {
  std::vector<uint8_t> v(n);
  for (auto& p : v) {
    seed = seed * 1103515245u + 12345u;
    p = static_cast<uint8_t>((seed >> 16) % colours);
  }
  return v;
}

TEST(Decoder, AFileWrittenOutByHand) {
  // clang-format off
  const uint8_t file[] = {
      'G', 'I', 'F', '8', '7', 'a',
      0x03, 0x00,              // screen width 3
      0x01, 0x00,              // screen height 1
      0x81,                    // global table of 2^(1 + 1) entries
      0x00, 0x00,              // background, reserved
      0x00, 0x00, 0x00,        // 0: black
      0xFF, 0x00, 0x00,        // 1: red
      0x00, 0xFF, 0x00,        // 2: green
      0x00, 0x00, 0xFF,        // 3: blue
      ',',
      0x00, 0x00, 0x00, 0x00,  // left, top
      0x03, 0x00, 0x01, 0x00,  // width 3, height 1
      0x00,                    // no local table, not interlaced
      0x02,                    // minimum code size 2: clear 4, end 5, codes of 3 bits
      0x02, 0x8C, 0x0B,        // codes 4 1 6 5, least significant bit first
      0x00,                    // end of the raster
      ';',
  };
  // clang-format on
  const Bytes gif(reinterpret_cast<const char*>(file), sizeof file);
  ASSERT_EQ(Codes3({4, 1, 6, 5}), "\x8C\x0B");
  Observed o = Decode(gif);
  EXPECT_EQ(o.header_message, "");
  EXPECT_EQ(o.temp_raw, Pixels({1, 1, 1}));  // 6 was the free code: 1 and its first byte
  EXPECT_EQ(o.palette.substr(0, 12), Pixels({0, 0, 0, 63, 0, 0, 0, 63, 0, 0, 0, 63}));
  // The one entry made: 6 = 1 followed by 1.
  EXPECT_EQ(uint8_t(o.table[6]), 1);
  EXPECT_EQ(Prefix(o, 6), 1);
}

TEST(Decoder, TableRules) {
  struct Case {
    const char* name;
    unsigned width, height;
    Bytes lzw;
    Bytes pixels;
  };
  const Case cases[] = {
      // clear, 1 (emitted as is), 6 = the free code: 1 followed by its own first byte.
      {"code equal to the free code", 3, 1, Codes3({4, 1, 6, 5}), Pixels({1, 1, 1})},
      // The second clear empties the table again: 6 is the free code once more, and
      // means 2,2 now, not the 1,1 that entry 6 held before.
      {"a clear starts the table again", 6, 1, Codes3({4, 1, 6, 4, 2, 6, 5}),
       Pixels({1, 1, 1, 2, 2, 2})},
      // The code after a clear is a pixel whatever its value (7 is not a colour here).
      {"the code after a clear", 1, 1, Codes3({4, 7, 5}), Pixels({7})},
      // Without a first clear the data starts as if after one: 1 is a pixel and makes no
      // entry, so 6 is the free code, 1 followed by its own first byte.
      {"no clear first", 3, 1, Codes3({1, 6, 5}), Pixels({1, 1, 1})},
      // A clear right after a clear only resets the table again.
      {"double clear", 1, 1, Codes3({4, 4, 3, 5}), Pixels({3})},
      // The end code right after a clear ends the data: the row stays unfinished.
      {"end code after a clear", 2, 1, Codes3({4, 1, 4, 5}), Pixels({0, 0})},
      // Entries 6 to 10 are made (codes reach 4 bits), then a clear; once the table has
      // grown to 4 bits again, 9 is past the free code (8): the old code's string, 0, and
      // its own first byte, not the 1,2 that entry 9 held before the clear.
      {"a code past the free code after the width grew again", 11, 1,
       PackCodes({{3, 4}, {3, 1}, {3, 2}, {3, 3}, {4, 1}, {4, 2}, {4, 3}, {4, 4}, {3, 0}, {3, 0},
                  {3, 0}, {4, 9}, {4, 5}}),
       Pixels({1, 2, 3, 1, 2, 3, 0, 0, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Observed o = Decode(Gif2(c.width, c.height, c.lzw));
    EXPECT_EQ(o.decode_message, "");
    EXPECT_EQ(o.temp_raw, c.pixels);
  }
}

TEST(Decoder, AFinishedImageReadsOnOnlyToItsEndCode) {
  // A 3 × 1 image finished by code 6; what follows is read up to the end code, past clear
  // codes, and a code with pixels ends decoding there, with no entry made for it.
  struct Case {
    const char* name;
    Bytes lzw;
    int bytes_used;  // raster data bytes whose bits were taken
  };
  const Case cases[] = {
      {"the end code", Codes3({4, 1, 6, 5}), 2},
      {"clear codes, then the end code", Codes3({4, 1, 6, 4, 4, 5}), 3},
      {"codes with pixels", Codes3({4, 1, 6, 2, 3, 2, 5}), 2},
      {"a clear, then a code with pixels", Codes3({4, 1, 6, 4, 2, 2, 2, 5}), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes gif = Gif2(3, 1, c.lzw);
    Observed o = Decode(gif);
    EXPECT_EQ(o.temp_raw, Pixels({1, 1, 1}));
    EXPECT_EQ(Prefix(o, 6), 1);
    EXPECT_EQ(Prefix(o, 7), 0);  // no entry made after the image
    EXPECT_EQ(o.table[7], 0);
    // The handle stands after the last byte used: the rest of the data, the 0 length
    // byte and the trailer are left.
    const auto left = static_cast<int64_t>(c.lzw.size()) - c.bytes_used + 2;
    EXPECT_EQ(o.gif_position, static_cast<int64_t>(gif.size()) - left);
  }
}

TEST(Decoder, RoundTripGrowsTheCodeWidthTo12AndWritesOneRowPerSeekAndWrite) {
  // 640 x 480, 8 bits: codes from 9 bits (clear 256, end 257) up to 12, clears when full.
  const unsigned w = 640, h = 480;
  std::vector<uint8_t> pixels(w * h);
  for (unsigned y = 0; y < h; ++y) {
    for (unsigned x = 0; x < w; ++x) pixels[y * w + x] = static_cast<uint8_t>((x / 3) ^ (y * 7));
  }
  const Bytes gif = MakeGif(w, h, pixels);
  Observed o = Decode(gif);
  ASSERT_EQ(o.temp_raw.size(), 307200u);
  EXPECT_EQ(o.temp_raw, Pixels(pixels));
  // The separator, the descriptor's six fields, loads of the raster, then a seek and a write
  // per row, and the seek that gives back the unused bytes.
  std::vector<DosCall> calls = o.calls;
  ASSERT_GE(calls.size(), 8u);
  EXPECT_EQ(std::vector<DosCall>(calls.begin(), calls.begin() + 8),
            std::vector<DosCall>(8, DosCall::kRead));
  EXPECT_EQ(calls.back(), DosCall::kSeek);
  calls.erase(calls.begin(), calls.begin() + 8);
  calls.pop_back();
  std::erase(calls, DosCall::kRead);  // the later loads
  std::vector<DosCall> rows;
  for (unsigned r = 0; r < h; ++r) rows.insert(rows.end(), {DosCall::kSeek, DosCall::kWrite});
  EXPECT_EQ(calls, rows);
  // Right after the byte that held the end code: the terminator and trailer are left.
  EXPECT_EQ(o.gif_position, static_cast<int64_t>(gif.size()) - 2);
}

TEST(Decoder, SmallAndLargeMinimumCodeSizesRoundTrip) {
  for (int min : {2, 3, 5, 8}) {
    SCOPED_TRACE(min);
    const std::vector<uint8_t> pixels = Noise(50 * 40, 1 << min, min);
    const Bytes gif = Header(50, 40, 0x80 | (min - 1)) + Descriptor(0, 0, 50, 40) +
                      static_cast<char>(min) + Subblocks(LzwEncode(pixels, min)) + ";";
    EXPECT_EQ(Decode(gif).temp_raw, Pixels(pixels));
  }
}

TEST(Decoder, AFullTableWithoutClearKeepsDecodingWith12BitCodes) {
  // After the clear, 4,091 roots make entries 6..4095, entry 6 + i = root i, root i + 1.
  CodeWriter out(2);
  out.Put(out.clear());
  std::vector<int> roots;
  for (int i = 0; i <= 4090; ++i) roots.push_back((i * 3 + i / 5) % 4);
  for (int r : roots) out.Put(r);
  ASSERT_EQ(out.free(), 4096);
  ASSERT_EQ(out.width(), 12);
  // No entry is made now: 6 and 4095 keep their strings, and the codes stay 12 bits wide.
  for (int code : {6, 4095, 3, out.end()}) out.Put(code);
  Bytes want = Pixels({});
  for (int r : roots) want += static_cast<char>(r);
  want += Pixels({roots[0], roots[1], roots[4089], roots[4090], 3});
  ASSERT_EQ(want.size(), 4096u);

  Observed o = Decode(Gif2(64, 64, out.Data()));
  EXPECT_EQ(o.temp_raw, want);
  EXPECT_EQ(uint8_t(o.table[4095]), roots[4090]);
  EXPECT_EQ(Prefix(o, 4095), roots[4089]);
  EXPECT_EQ(uint8_t(o.table[6]), roots[1]);
  EXPECT_EQ(Prefix(o, 6), roots[0]);
}

TEST(Decoder, ASelfReferringEntryStopsItsWalkAt4096Values) {
  // clear, 1, 7 (one past the free code: 1,1, and 7 becomes the old code), 2 (entry 7 is
  // made with prefix 7, itself), then 7: the walk goes round entry 7 until 4,095 values
  // are stacked; the first byte is where it stopped (7).
  Bytes lzw = PackCodes({{3, 4}, {3, 1}, {3, 7}, {3, 2}, {4, 7}, {4, 5}});
  Bytes want = Pixels({1, 1, 1, 2, 7}) + Bytes(4095, '\x02');
  Observed o = Decode(Gif2(41, 100, lzw));
  EXPECT_EQ(o.temp_raw, want);
  EXPECT_EQ(Prefix(o, 7), 7);
}

TEST(Decoder, InterlacedRowsArriveInPassOrder) {
  struct Case {
    unsigned height;
    std::vector<int> order;  // image rows in the order the raster holds them
  };
  const Case cases[] = {
      {10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}},
      {3, {0, 2, 1}},
      {1, {0}},
      {2, {0, 1}},
      {5, {0, 4, 2, 1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    // Two pixels per row: the row's place in the raster, and 15.
    std::vector<uint8_t> stream;
    for (size_t i = 0; i < c.order.size(); ++i) stream.insert(stream.end(), {uint8_t(i), 15});
    const Bytes gif = Header(2, c.height, 0x83) + Descriptor(0, 0, 2, c.height, 0x40) + "\x04" +
                      Subblocks(LzwEncode(stream, 4)) + ";";
    Bytes want(2 * c.height, '\0');
    for (size_t i = 0; i < c.order.size(); ++i) {
      want[2 * c.order[i]] = static_cast<char>(i);
      want[2 * c.order[i] + 1] = 15;
    }
    EXPECT_EQ(Decode(gif).temp_raw, want);
  }
}

TEST(Decoder, TheEndOfTheDataLeavesUnfinishedRowsAsPresized) {
  // 3 x 2: clear, 1, 2, 3 at 3 bits, then 1, 2, 3 at 4 bits (three whole bytes), end code.
  const Bytes lzw = PackCodes({{3, 4}, {3, 1}, {3, 2}, {3, 3}, {4, 1}, {4, 2}, {4, 3}, {4, 5}});
  ASSERT_EQ(lzw.size(), 4u);
  const Bytes head = Header(3, 2, 0x81) + Descriptor(0, 0, 3, 2) + "\x02";
  struct Case {
    const char* name;
    Bytes gif;
    Bytes raw;
  };
  const Case cases[] = {
      {"complete", head + Subblocks(lzw) + ";", Pixels({1, 2, 3, 1, 2, 3})},
      // The terminator comes after two bytes: row 1 has one pixel and is not written.
      {"terminator mid-row", head + Subblocks(lzw.substr(0, 2)) + ";", Pixels({1, 2, 3, 0, 0, 0})},
      // The file ends inside the sub-block: its last byte is not raster data, so only the
      // end code is lost and both rows are there.
      {"file ends after the end code's byte", head + "\x04"s + lzw, Pixels({1, 2, 3, 1, 2, 3})},
      // ... and here the byte holding 2 and 3 of row 1 is the file's last.
      {"file ends mid-row", head + "\x04"s + lzw.substr(0, 3), Pixels({1, 2, 3, 0, 0, 0})},
      {"file ends after the length byte", head + "\x04"s, Pixels({0, 0, 0, 0, 0, 0})},
      {"file ends before the raster", head, Pixels({0, 0, 0, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Observed o = Decode(c.gif);
    EXPECT_EQ(o.error, 0);
    EXPECT_EQ(o.decode_message, "");
    EXPECT_EQ(o.temp_raw, c.raw);
  }
}

TEST(Decoder, BytesBeforeTheImageAreSkippedUpToTheFirstComma) {
  const Bytes image_a = Descriptor(0, 0, 2, 1) + "\x02" + Subblocks(Codes3({4, 1, 2, 5}));
  const Bytes image_b = Descriptor(0, 0, 2, 1) + "\x02" + Subblocks(Codes3({4, 3, 3, 5}));
  const Bytes header = Header(2, 1, 0x81);
  const Bytes control = "!\xF9\x04\x01\x00\x00\x00\x00"s;
  EXPECT_EQ(Decode(header + control + image_b + ";").temp_raw, Pixels({3, 3}));
  // A comma inside an extension is taken as the separator: the comment's text is image A.
  EXPECT_EQ(Decode(header + "!\xFE" + Subblocks(image_a) + image_b + ";").temp_raw, Pixels({1, 2}));
  Observed none = Decode(header + control + ";");
  EXPECT_EQ(none.decode_message, "Bad GIF separator !");
  EXPECT_EQ(none.temp_raw, Pixels({0, 0}));
}

TEST(Decoder, AMinimumCodeSizeOutside2To8DecodesNothing) {
  for (int min : {0, 1, 9, 12}) {
    SCOPED_TRACE(min);
    const Bytes head = Header(2, 2, 0x81) + Descriptor(0, 0, 2, 2) + static_cast<char>(min);
    Observed o = Decode(head + Subblocks("\xFF\xFF\xFF") + ";");
    EXPECT_EQ(o.decode_message, "");
    EXPECT_EQ(o.temp_raw, Pixels({0, 0, 0, 0}));
    EXPECT_EQ(o.table, Bytes(12288, '\0'));
    EXPECT_EQ(o.gif_position, static_cast<int64_t>(head.size()));  // no load was made
  }
}

TEST(Decoder, TheSameRasterDecodesAlikeWhereverItsLoadsEnd) {
  // About 110,000 bytes of codes: the raster spans two loads of 61,440 bytes.
  const unsigned w = 300, h = 300;
  const std::vector<uint8_t> pixels = Noise(w * h, 256, 7);
  const Bytes lzw = LzwEncode(pixels, 8);
  ASSERT_GT(lzw.size(), 61440u + 4000u);
  const Bytes head = Header(w, h) + Descriptor(0, 0, w, h) + "\x08";
  // The first sub-block's size moves the rest: 255 puts a length byte first in the
  // second load, 254 makes a length byte the last byte of the first, 253 the byte before.
  for (size_t first : {255, 254, 253, 100, 1}) {
    SCOPED_TRACE(first);
    const Bytes raster =
        Subblocks(lzw.substr(0, first)).substr(0, first + 1) + Subblocks(lzw.substr(first));
    if (first == 254) {
      ASSERT_EQ(uint8_t(raster[61439]), 255);
    }
    if (first == 255) {
      ASSERT_EQ(uint8_t(raster[61440]), 255);
    }
    const Bytes gif = head + raster + ";";
    Observed o = Decode(gif);
    EXPECT_EQ(o.temp_raw, Pixels(pixels));
    EXPECT_EQ(o.gif_position, static_cast<int64_t>(gif.size()) - 2);
    // One load per 61,440 bytes up to the one holding the end code (before the terminator).
    const auto loads = static_cast<long>((raster.size() - 1 + 61439) / 61440);
    EXPECT_EQ(std::count(o.calls.begin(), o.calls.end(), DosCall::kRead), 7 + loads);
    EXPECT_EQ(std::count(o.calls.begin(), o.calls.end(), DosCall::kWrite), h);
  }
}

TEST(Decoder, ARasterEndingWithAFullLoadEndsWithTheEmptyLoadAfterIt) {
  // Codes that never end: the data runs to the last byte of the file, which falls at the
  // end of the first load; the next load brings nothing and decoding stops there.
  CodeWriter out(8);
  out.Put(out.clear());
  for (int i = 0; i < 50000; ++i) {
    out.Put(i % 200);
    if (out.free() == 4096) out.Put(out.clear());
  }
  Bytes raster = Subblocks(out.Data());
  raster.resize(61440);  // cut mid sub-block, no terminator, nothing after
  const Bytes gif = Header(400, 400) + Descriptor(0, 0, 400, 400) + "\x08" + raster;
  Observed o = Decode(gif);
  EXPECT_EQ(o.gif_position, static_cast<int64_t>(gif.size()));
  EXPECT_EQ(std::count(o.calls.begin(), o.calls.end(), DosCall::kRead), 7 + 2);
}

TEST(Decoder, ALocalColourTableIsThePalette) {
  // Global table entries i = (i, 2i, 255 - i); the local one (4 entries) = (200, 100, 40 + i).
  Bytes local;
  for (int i = 0; i < 4; ++i) local += Bytes{char(200), char(100), char(40 + i)};
  const Bytes image =
      Descriptor(0, 0, 2, 1, 0x81) + local + "\x02" + Subblocks(Codes3({4, 3, 2, 5}));
  const Bytes gif = Header(2, 1, 0x83) + image + ";";
  Observed o = Decode(gif);
  EXPECT_EQ(o.temp_raw, Pixels({3, 2}));
  for (int i = 0; i < 16; ++i) {
    const int r = i < 4 ? 50 : i / 4, g = i < 4 ? 25 : 2 * i / 4, b = i < 4 ? 10 : (255 - i) / 4;
    EXPECT_EQ(uint8_t(o.palette[3 * i]), r) << i;
    EXPECT_EQ(uint8_t(o.palette[3 * i + 1]), g) << i;
    EXPECT_EQ(uint8_t(o.palette[3 * i + 2]), b) << i;
  }

  // A run that reuses TEMP.RAW reads the same palette without decoding.
  GifPc pc;
  pc.Open(gif);
  ASSERT_EQ(pc.Header(), "");
  LoadImagePalette(pc.s);
  EXPECT_EQ(Bytes(reinterpret_cast<char*>(pc.Palette()), 768), o.palette);
  // ... and never ends the run, even for a file that stops inside the descriptor.
  GifPc cut;
  cut.Open(Header(2, 1, 0x81) + Descriptor(0, 0, 2, 1, 0x81).substr(0, 7));
  ASSERT_EQ(cut.Header(), "");
  EXPECT_NO_THROW(LoadImagePalette(cut.s));
}

TEST(Decoder, AnImageOffTheScreenIsPlacedAndClippedToIt) {
  // A 4 x 3 screen; images of a single colour each, placed by their descriptor.
  struct Case {
    const char* name;
    unsigned left, top, width, height;
    Bytes raw;
  };
  const Case cases[] = {
      {"inside", 1, 1, 2, 2, Pixels({0, 0, 0, 0, 0, 3, 3, 0, 0, 3, 3, 0})},
      {"overlapping the corner", 2, 2, 3, 2, Pixels({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 3})},
      {"larger than the screen", 0, 0, 6, 4, Bytes(12, '\x03')},
      {"right of the screen", 4, 0, 2, 2, Bytes(12, '\0')},
      {"below the screen", 0, 3, 2, 2, Bytes(12, '\0')},
      {"wider than the row buffer", 1, 0, 3000, 1, Pixels({0, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> pixels(c.width * c.height, 3);
    const Bytes gif = Header(4, 3, 0x81) + Descriptor(c.left, c.top, c.width, c.height) + "\x02" +
                      Subblocks(LzwEncode(pixels, 2)) + ";";
    EXPECT_EQ(Decode(gif).temp_raw, c.raw);
  }
}

TEST(Decoder, StringsAcrossRowAndBatchEndsLandInTheirRows) {
  // Rows are gathered several at a time; long strings (runs of one colour) and short ones
  // (noise) cross row ends, batch ends and the image's end. stream is the raster's pixels,
  // which may stop before the image is full or run on past its last row.
  struct Case {
    const char* name;
    unsigned width, height;
    bool interlaced;
    std::vector<uint8_t> stream;
  };
  const auto runs = [](size_t n, size_t run) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i / run % 3);
    return v;
  };
  const Case cases[] = {
      {"one string over several narrow rows", 3, 40, false, runs(120, 120)},
      {"rows of one pixel", 1, 300, false, runs(300, 37)},
      {"strings across many batch ends", 100, 200, false, runs(20000, 700)},
      {"rows wider than a batch", 9000, 3, false, runs(27000, 5000)},
      {"noise across batch ends", 250, 70, false, Noise(250 * 70, 4, 5)},
      {"the last row's string runs past the image", 5, 4, false, runs(200, 200)},
      {"interlaced", 3, 21, true, runs(63, 63)},
      {"interlaced, ending mid-row", 3, 21, true, runs(40, 40)},
      {"ending mid-row", 7, 30, false, runs(100, 100)},
      {"ending mid-row after whole batches", 100, 200, false, runs(16450, 900)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes gif = Header(c.width, c.height, 0x81) +
                      Descriptor(0, 0, c.width, c.height, c.interlaced ? 0x40 : 0) + "\x02" +
                      Subblocks(LzwEncode(c.stream, 2)) + ";";
    // The raster's rows in the order they arrive; a row it does not finish stays zero, and
    // only a row's first 2,048 columns are kept.
    std::vector<unsigned> order;
    for (unsigned pass = 0; pass < (c.interlaced ? 4u : 1u); ++pass) {
      const unsigned start = c.interlaced ? (pass == 0 ? 0 : 8 >> pass) : 0;
      const unsigned step = c.interlaced ? (pass == 0 ? 8 : 16 >> pass) : 1;
      for (unsigned r = start; r < c.height; r += step) order.push_back(r);
    }
    Bytes want(size_t{c.width} * c.height, '\0');
    for (size_t i = 0; i < order.size() && (i + 1) * c.width <= c.stream.size(); ++i) {
      for (unsigned x = 0; x < std::min(c.width, 2048u); ++x) {
        want[order[i] * c.width + x] = static_cast<char>(c.stream[i * c.width + x]);
      }
    }
    // (Compared whole, without printing a megabyte of pixels.)
    EXPECT_TRUE(Decode(gif).temp_raw == want);
  }
}

TEST(Decoder, LongStringsComeOutRightWhereverTheyWereLastWritten) {
  // 1024 × 700 pixels in one table, more than the rows' buffer holds: ten rows of one colour
  // make strings of it up to 140 long, 670 rows of another make ever longer ones (each
  // copied from where it was written just before), and the last ten rows take the first
  // colour's strings again, last written 680 rows back.
  const unsigned w = 1024, h = 700;
  std::vector<uint8_t> pixels(size_t{w} * h, 10);
  std::fill_n(pixels.begin(), 10 * w, 200);
  std::fill_n(pixels.end() - 10 * w, 10 * w, 200);
  const Bytes gif =
      Header(w, h) + Descriptor(0, 0, w, h) + "\x08" + Subblocks(LzwEncode(pixels, 8)) + ";";
  EXPECT_EQ(Decode(gif).temp_raw, Pixels(pixels));
}

TEST(Decoder, ARowWiderThan2048KeepsItsFirst2048Columns) {
  const unsigned w = 3000;
  std::vector<uint8_t> pixels = Noise(w, 256, 3);
  Observed o = Decode(MakeGif(w, 1, pixels));
  ASSERT_EQ(o.temp_raw.size(), w);
  EXPECT_EQ(o.temp_raw.substr(0, 2048), Pixels(pixels).substr(0, 2048));
  EXPECT_EQ(o.temp_raw.substr(2048), Bytes(w - 2048, '\0'));
}

TEST(Decoder, ImagesWithoutPixelsEndAtOnce) {
  struct Case {
    const char* name;
    unsigned screen_w, screen_h, w, h;
  };
  const Case cases[] = {
      {"descriptor width 0", 2, 2, 0, 2},
      {"descriptor height 0", 2, 2, 2, 0},
      {"screen 0 x 0", 0, 0, 2, 2},
      {"screen width 0", 0, 5, 2, 2},
  };
  // Endless codes: a decoder that never finished a row, or never stopped, would show here.
  CodeWriter out(2);
  out.Put(out.clear());
  for (int i = 0; i < 20000; ++i) {
    out.Put(i % 4);
    if (out.free() == 4096) out.Put(out.clear());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes gif = Header(c.screen_w, c.screen_h, 0x81) + Descriptor(0, 0, c.w, c.h) + "\x02" +
                      Subblocks(out.Data()) + ";";
    Observed o = Decode(gif);
    EXPECT_EQ(o.error, 0);
    EXPECT_EQ(o.temp_raw, Bytes(c.screen_w * c.screen_h, '\0'));
  }
}

TEST(Decoder, AFileEndingInsideTheDescriptorIsError5) {
  const Bytes full = Header(2, 2, 0x81) + Descriptor(0, 0, 2, 2, 0x81) + Bytes(12, '\x10') + "\x02";
  const size_t header = Header(2, 2, 0x81).size();
  for (size_t cut :
       {header + 1, header + 4, header + 9, header + 10, header + 15, full.size() - 1}) {
    SCOPED_TRACE(cut - header);
    Observed o = Decode(full.substr(0, cut));
    EXPECT_EQ(o.error, 5);
  }
}

}  // namespace
}  // namespace mode13::giftest
