// SPDX-License-Identifier: GPL-3.0-or-later
// Whole conversions through the scripted front-end: the refusals, the decode or the reuse,
// the estimate, the pass into the screen or into memory, and the saved picture pair, checked
// against what giflib's decoded indexes give by the record and column rules.
#include "app/run.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <ostream>
#include <utility>
#include <vector>

#include "app/startup.h"
#include "tests/gif_fixtures.h"
#include "tests/test_pc.h"

namespace mode13 {
namespace {

namespace fs = std::filesystem;
using giftest::Bytes;
using giftest::ReadFile;
using testing::ScreenLine;
using testing::TempDir;
using testing::TestPc;

const fs::path kCorpus = fs::path(MODE13_TEST_DATA) / "corpus" / "derived87a";

struct Image {
  uint16_t width = 0, height = 0;
  Bytes indexes;  // one byte per pixel, row by row
  Bytes palette;  // 768 bytes of 6-bit values, zero past the GIF's colours
};

Image CorpusImage(const std::string& name, uint16_t width, uint16_t height) {
  Image image{width, height, ReadFile(kCorpus / (name + ".idx")), Bytes(768, '\0')};
  Bytes pal = ReadFile(kCorpus / (name + ".pal"));
  for (size_t i = 0; i < pal.size() && i < 768; ++i) {
    image.palette[i] = static_cast<char>(static_cast<uint8_t>(pal[i]) / 4);
  }
  return image;
}

// What SourceRow holds after each read the run makes, in order: the rows of the work file
// that each output row is made from, as DOS delivered them. A read is taken down at the next
// DOS call or when the run is over.
class SourceRowLog {
 public:
  explicit SourceRowLog(TestPc& pc) : pc_(pc) {
    pc.machine.dos.fault = [this](DosCall call) {
      Note();
      after_read_ = call == DosCall::kRead;
      return 0;
    };
  }
  // The source rows of the last n reads: for the run's pass, those of its output rows.
  std::vector<Bytes> Last(size_t n) {
    Note();
    if (reads_.size() < n) return {};
    return {reads_.end() - static_cast<std::ptrdiff_t>(n), reads_.end()};
  }

 private:
  void Note() {
    if (!after_read_) return;
    after_read_ = false;
    reads_.emplace_back(reinterpret_cast<const char*>(Far(pc_.s, pc_.s.SourceRow)), 6144);
  }
  TestPc& pc_;
  bool after_read_ = false;
  std::vector<Bytes> reads_;
};

// The picture the pass makes from the source rows it read, by the column and averaging
// rules: one pixel per column from the first row, or the nearest palette colour to the
// average of 2, 4 or 9 samples around it.
Bytes ScaledPicture(const Image& im, int level, const std::vector<Bytes>& sources, Bytes picture) {
  const int w = im.width;
  auto colour = [&](int index, int k) { return static_cast<uint8_t>(im.palette[3 * index + k]); };
  auto nearest = [&](int r, int g, int b) {
    int best = 1 << 30, found = 0;
    for (int i = 0; i < 256; ++i) {
      int d = (colour(i, 0) - r) * (colour(i, 0) - r) + (colour(i, 1) - g) * (colour(i, 1) - g) +
              (colour(i, 2) - b) * (colour(i, 2) - b);
      if (d <= best) best = d, found = i;
    }
    return found;
  };
  static const int kSamples[9][2] = {{1, 0}, {0, 1}, {2, 0}, {2, 1}, {2, 2},
                                     {1, 2}, {3, 2}, {0, 0}, {1, 1}};
  for (int row = 0; row < 200; ++row) {
    const auto source = [&](int i) { return static_cast<uint8_t>(sources[row][i]); };
    for (int x = 0; x < 320; ++x) {
      int sx = w * x / 320;
      if (level == 0) {
        picture[row * 320 + x] = static_cast<char>(source(sx));
        continue;
      }
      if (x == 319) continue;
      int n = level == 1 ? 2 : level == 2 ? 4 : 9;
      int sum[3] = {0, 0, 0};
      for (int k = 0; k < n; ++k) {
        int index = source(sx + kSamples[k][0] + kSamples[k][1] * w);
        for (int c = 0; c < 3; ++c) sum[c] += colour(index, c);
      }
      picture[row * 320 + x] = static_cast<char>(nearest(sum[0] / n, sum[1] / n, sum[2] / n));
    }
  }
  return picture;
}

uint16_t Word(const Bytes& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

// A whole run: start-up, the dialogue's answers, the run; the program's end is caught.
struct Session : TestPc {
  Session(DisplayKind display, const std::string& keys) : TestPc(display), reads(*this) {
    fe.Type(keys);
    try {
      status = RunConverter(s);
    } catch (const InputEnded&) {
      input_ended = true;
    }
  }
  SourceRowLog reads;
  int status = -1;
  bool input_ended = false;
};

struct Conversion {
  const char* name;
  uint16_t width, height;
  const char* method;  // "i" or "c"
  int level;
};

// How a case reads in the test list.
void PrintTo(const Conversion& c, std::ostream* out) {
  *out << c.name << " " << c.width << " x " << c.height << " method " << c.method << " level "
       << c.level;
}

class EndToEnd : public ::testing::TestWithParam<std::tuple<Conversion, bool>> {};

TEST_P(EndToEnd, SavesThePairTheRulesGive) {
  const auto& [c, graphics] = GetParam();
  TempDir dir;
  fs::copy_file(kCorpus / (std::string(c.name) + ".gif"), dir.path() / "photo.gif");
  Image image = CorpusImage(c.name, c.width, c.height);
  // Keys: start-up, names, method, go on past the estimate; with graphics, leave the zoom.
  std::string keys =
      std::string(" photo\rpic\r") + c.method + (c.level ? "y" : "") + (graphics ? "x" : "");
  Session run({false, graphics}, keys);
  ASSERT_FALSE(run.input_ended);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.s.AveragingLevel, c.level);

  Bytes raw = ReadFile("temp.raw");
  EXPECT_EQ(raw, image.indexes);
  Bytes bld = ReadFile("pic.BLD"), plt = ReadFile("pic.PLT");
  ASSERT_EQ(bld.size(), 64007u);
  ASSERT_EQ(plt.size(), 775u);
  EXPECT_EQ(static_cast<uint8_t>(bld[0]), 0xFD);
  EXPECT_EQ(Word(bld, 5), 64000);
  EXPECT_EQ(static_cast<uint8_t>(plt[0]), 0xFD);
  EXPECT_EQ(Word(plt, 1), static_cast<uint16_t>(run.s.PaletteBuffer.segment));
  EXPECT_EQ(Word(plt, 3), static_cast<uint16_t>(run.s.PaletteBuffer.offset));
  EXPECT_EQ(Word(plt, 5), 768);
  EXPECT_EQ(plt.substr(7), image.palette);
  if (graphics) {
    EXPECT_EQ(bld.substr(0, 7), Bytes("\xFD\x00\xA0\x00\x00\x00\xFA", 7));
  } else {
    EXPECT_NE(Word(bld, 1), 0xA000);
    EXPECT_LE(Word(bld, 3), 15);
  }
  Bytes picture = bld.substr(7);
  // Column 319 is left alone by the averaging scaler: zero on the cleared screen, whatever
  // the memory buffer held before otherwise.
  const std::vector<Bytes> sources = run.reads.Last(200);
  ASSERT_EQ(sources.size(), 200u);
  Bytes expected = ScaledPicture(image, c.level, sources, graphics ? Bytes(64000, '\0') : picture);
  for (int y = 0; y < 200; ++y) {
    ASSERT_EQ(picture.substr(y * 320, 320), expected.substr(y * 320, 320)) << "row " << y;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, EndToEnd,
    ::testing::Combine(::testing::Values(Conversion{"giflib__pic_porsche", 320, 200, "i", 0},
                                         Conversion{"wuffs__hibiscus.regular", 312, 442, "I", 0},
                                         Conversion{"wuffs__hat", 90, 112, "i", 0},
                                         Conversion{"wuffs__bricks-dither", 160, 120, "c", 1},
                                         Conversion{"giflib__tests_wedge", 640, 350, "c", 1},
                                         Conversion{"wuffs__harvesters", 1165, 859, "c", 4}),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<EndToEnd::ParamType>& param_info) {
      std::string name = std::get<0>(param_info.param).name;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name + (std::get<1>(param_info.param) ? "_graphics" : "_text");
    });

// Which work-file record each output row is made from, for a few sizes and methods. The
// work file is written here with each record's number in its first two bytes, and the run
// reuses it; the number is read back from SourceRow after each of the pass's reads. 0: the
// row's read brought nothing and SourceRow still held the cleared buffer.
TEST(ConversionRun, RowsReadTheRecordsOfTheirShare) {
  struct Case {
    uint16_t width, height;
    const char* method;
    std::vector<std::pair<int, int>> rows;  // output row, record
  };
  const Case kCases[] = {
      // Row 0 is the sampled row, record nearest(h * 0.005); the last row would read record
      // 201, past the end, and keeps the one before.
      {320, 200, "i", {{0, 1}, {1, 2}, {2, 3}, {100, 101}, {198, 199}, {199, 199}}},
      // With averaging the last row reads record h - level + 1.
      {320, 200, "c", {{0, 1}, {1, 2}, {198, 199}, {199, 200}}},
      // Halves go to the even record: 1.5 gives 2, 2.5 gives 2, 3.5 gives 4. Row 0 asks for
      // record 0, which reads nothing; row 198's 99.5 gives 100, which is not below the
      // height and so becomes 101, past the end, as for the last row.
      {40,
       100,
       "i",
       {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 2}, {5, 3}, {6, 4}, {197, 99}, {198, 99}, {199, 99}}},
      // The sampled row's share is taken in single precision: 300 x 0.005 falls just short
      // of 1.5.
      {320, 300, "i", {{0, 1}, {1, 3}, {2, 4}, {198, 298}, {199, 298}}},
      {640, 480, "c", {{0, 2}, {1, 5}, {2, 7}, {198, 478}, {199, 479}}},
      {1165, 859, "c", {{0, 4}, {1, 9}, {2, 13}, {198, 855}, {199, 856}}},
  };
  for (const Case& c : kCases) {
    TempDir dir;
    giftest::WriteFile("photo.gif", giftest::Header(c.width, c.height));
    Bytes raw(size_t{c.width} * c.height, '\0');
    for (int record = 1; record <= c.height; ++record) {
      raw[size_t{c.width} * (record - 1)] = static_cast<char>(record & 0xFF);
      raw[size_t{c.width} * (record - 1) + 1] = static_cast<char>(0x80 | record >> 8);
    }
    giftest::WriteFile("temp.raw", raw);
    Session run({false, false}, std::string(" y") + "photo\rpic\r" + c.method + "y");
    EXPECT_EQ(run.status, 0);
    const std::vector<Bytes> sources = run.reads.Last(200);
    ASSERT_EQ(sources.size(), 200u);
    for (const auto& [row, record] : c.rows) {
      const auto tag = static_cast<uint8_t>(sources[row][1]);
      const int read = tag & 0x80 ? static_cast<uint8_t>(sources[row][0]) | (tag & 0x7F) << 8 : 0;
      EXPECT_EQ(read, record) << c.width << " x " << c.height << " " << c.method << " row " << row;
    }
  }
}

TEST(ConversionRun, EstimateShownAndDeclinedGoesBackWithoutDecodingAgain) {
  TempDir dir;
  fs::copy_file(kCorpus / "wuffs__bricks-dither.gif", dir.path() / "photo.gif");
  Session run({false, false}, " photo\rpic\rcnii");
  EXPECT_EQ(run.status, 0);
  const auto& waits = run.fe.screens_at_waits;
  ASSERT_GE(waits.size(), 5u);
  const std::string& estimate = waits[4];
  EXPECT_EQ(ScreenLine(estimate, 10), std::string(29, ' ') + "Filename: PHOTO.GIF");
  EXPECT_EQ(ScreenLine(estimate, 12), std::string(21, ' ') + "Image Description: 160 x 120 x 256");
  EXPECT_EQ(ScreenLine(estimate, 14),
            std::string(11, ' ') + "Estimated processing time: 0 minutes.  Continue ? [Y/n]");
  // "N": the method question again, not the TEMP.RAW question; the next run reuses the file.
  EXPECT_EQ(ScreenLine(waits[5], 14),
            std::string(20, ' ') + "[I]nterpolation or [C]olor Averaging");
  EXPECT_EQ(run.s.ReuseRawFlag, 1);
  EXPECT_EQ(run.s.AveragingLevel, 0);
}

TEST(ConversionRun, ReuseOfferedOnTheNextRunAndTheFileLeftAlone) {
  TempDir dir;
  fs::copy_file(kCorpus / "wuffs__hat.gif", dir.path() / "photo.gif");
  { Session first({false, false}, " photo\rpic\ri"); }
  auto before = fs::last_write_time("temp.raw");
  Bytes raw = ReadFile("temp.raw");
  Session second({false, false},
                 " y"
                 "photo\rpic2\rc"
                 "y");
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(ScreenLine(second.fe.screens_at_waits[1], 14),
            std::string(26, ' ') + "Use TEMP.RAW file ? [Y/N]");
  EXPECT_EQ(ScreenLine(second.fe.screens_at_waits.back(), 14).substr(0, 31),
            std::string(11, ' ') + "Estimated processing");
  EXPECT_EQ(fs::last_write_time("temp.raw"), before);
  EXPECT_EQ(ReadFile("temp.raw"), raw);
  EXPECT_TRUE(fs::exists("pic2.BLD"));
}

TEST(ConversionRun, RefusalsInTheirOrder) {
  struct Case {
    const char* what;
    Bytes gif;
    uint64_t free_bytes;
    std::string message;
  };
  std::vector<uint8_t> pixels(2049 * 2, 1);
  Bytes wide = giftest::MakeGif(2049, 2, pixels, 8);
  Bytes few = giftest::MakeGif(4, 2, std::vector<uint8_t>(8, 1), 4);
  Bytes ok32 = giftest::MakeGif(4, 2, std::vector<uint8_t>(8, 1), 5);
  Bytes gif89 = ok32;
  gif89[4] = '9';
  const Case cases[] = {
      {"signature", gif89, 1, "IFBad GIF siganture"},
      {"disk space", few, 64784 * 2 + 7, " 129576 free disk space required for this file."},
      {"colours", few, 1u << 30, "16 colors or less !  Use HUEWIDEN for best results."},
      {"width", wide, 1u << 30, "Cannot process images wider than 2048 in this version !"},
      {"width, no room", wide, 100000, " 133666 free disk space required for this file."},
  };
  for (const Case& c : cases) {
    TempDir dir;
    giftest::WriteFile("photo.gif", c.gif);
    TestPc pc;
    pc.machine.dos.simulated_free_bytes = c.free_bytes;
    pc.fe.Type(" photo\rpic\ri ");
    int status = RunConverter(pc.s);
    EXPECT_EQ(status, exit_status::kRefused) << c.what;
    const std::string& box = pc.fe.screens_at_waits.back();
    std::string row = ScreenLine(box, 14);
    EXPECT_NE(row.find("│ " + c.message + " │"), std::string::npos) << c.what << ": " << row;
    EXPECT_FALSE(fs::exists("temp.raw")) << c.what;  // nothing written before the checks
    EXPECT_FALSE(fs::exists("pic.BLD")) << c.what;
  }
}

TEST(ConversionRun, ColourCountOf32IsAccepted) {
  TempDir dir;
  giftest::WriteFile("photo.gif", giftest::MakeGif(4, 2, std::vector<uint8_t>(8, 3), 5));
  Session run({false, false}, " photo\rpic\ri");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(fs::exists("pic.PLT"));
}

TEST(ConversionRun, MissingSeparatorLeavesNoWorkFile) {
  TempDir dir;
  giftest::WriteFile("photo.gif", giftest::Header(40, 3, 0x87) + "no image here");
  Session run({false, false}, " photo\rpic\ri ");
  EXPECT_EQ(run.status, exit_status::kRefused);
  EXPECT_NE(ScreenLine(run.fe.screens_at_waits.back(), 14).find("│ Bad GIF separator ! │"),
            std::string::npos);
  EXPECT_FALSE(fs::exists("temp.raw"));
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
}

TEST(ConversionRun, ProgressLineCountsDownWithoutGraphics) {
  TempDir dir;
  fs::copy_file(kCorpus / "wuffs__hat.gif", dir.path() / "photo.gif");
  TestPc pc({false, false});
  pc.fe.Type(" photo\rpic\ri");
  // Every DOS read takes 0.6 s, so the sampled row takes 1/100 minute; the progress line is
  // read off the screen as each row's source is read.
  std::vector<std::string> lines;
  pc.machine.dos.fault = [&](DosCall call) {
    if (call != DosCall::kRead) return 0;
    pc.clock().Advance(0.6);
    std::string row = pc.machine.video.RowText(14);
    if (row.find("Processing") != std::string::npos) lines.push_back(row);
    return 0;
  };
  EXPECT_EQ(RunConverter(pc.s), 0);
  ASSERT_EQ(lines.size(), 199u);
  EXPECT_EQ(lines.front(),
            std::string(15, ' ') + "Processing new raster data.   1.98 minutes to go.");
  EXPECT_EQ(lines[98], std::string(15, ' ') + "Processing new raster data.   1.00 minutes to go.");
  EXPECT_EQ(lines.back(),
            std::string(15, ' ') + "Processing new raster data.   0.00 minutes to go.");
  ASSERT_EQ(pc.fe.tones.size(), 1u);
  EXPECT_EQ(pc.fe.tones[0].hertz, 800u);
}

}  // namespace
}  // namespace mode13
