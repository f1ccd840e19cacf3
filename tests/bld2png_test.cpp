// SPDX-License-Identifier: GPL-3.0-or-later
// bld2png: a saved picture pair as a PNG file, and its refusals.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/startup.h"
#include "picturefile/picturefile.h"
#include "display/vga.h"
#include "test_pc.h"

namespace mode13 {
namespace {

using testing::TempDir;
using testing::TestPc;

// The tool is built beside the converter.
const std::filesystem::path kTool = std::filesystem::path(MODE13_BINARY).parent_path() / "bld2png";

struct ToolRun {
  int status = -1;
  std::string out, err;
};

ToolRun Bld2png(const std::string& arguments) {
  const std::string command =
      "'" + kTool.string() + "' " + arguments + " >tool.out 2>tool.err </dev/null";
  ToolRun run;
  int raw = std::system(command.c_str());
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream out("tool.out"), err("tool.err");
  run.out.assign(std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>());
  run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  return run;
}

struct Png {
  int width = 0, height = 0;
  bool indexed = false;
  std::vector<uint8_t> rgb;
  const uint8_t* At(int x, int y) const { return &rgb[3 * (static_cast<size_t>(y) * width + x)]; }
};

Png Decode(const std::string& path) {
  Png png;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << path << ": " << image.message;
    return png;
  }
  png.indexed = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
  image.format = PNG_FORMAT_RGB;
  png.width = static_cast<int>(image.width);
  png.height = static_cast<int>(image.height);
  png.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, png.rgb.data(), 0, nullptr)) {
    ADD_FAILURE() << path << ": " << image.message;
  }
  return png;
}

// A pair saved from the screen: pixel (x, y) = (x + 3y) mod 256, register i =
// (i mod 64, i / 4, (5i + 42) mod 64): every 6-bit value appears and no two registers agree.
struct SavedPair : TestPc {
  explicit SavedPair(const std::string& name) {
    ObtainBuffers(s);
    ClearBuffers(s);
    PublishBufferAddresses(s);
    uint8_t* palette = Far(s, s.PaletteBuffer);
    for (int i = 0; i < 256; ++i) {
      palette[3 * i] = static_cast<uint8_t>(i % 64);
      palette[3 * i + 1] = static_cast<uint8_t>(i / 4);
      palette[3 * i + 2] = static_cast<uint8_t>((5 * i + 42) % 64);
    }
    ShowPictureScreen(s);
    uint8_t* screen = Far(s, s.PictureBuffer);
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) screen[320 * y + x] = static_cast<uint8_t>(x + 3 * y);
    }
    s.OutputName = name;
    SavePicturePair(s);
  }
  // The colour a VGA shows for picture pixel (x, y), widened to 8 bits.
  std::array<uint8_t, 3> Colour(int x, int y) {
    const uint8_t index = Far(s, s.PictureBuffer)[320 * y + x];
    std::array<uint8_t, 3> rgb;
    for (int k = 0; k < 3; ++k) {
      const uint8_t v = Far(s, s.PaletteBuffer)[3 * index + k];
      rgb[k] = static_cast<uint8_t>(v << 2 | v >> 4);
    }
    return rgb;
  }
};

bool SameColour(const uint8_t* got, const std::array<uint8_t, 3>& want) {
  return got[0] == want[0] && got[1] == want[1] && got[2] == want[2];
}

TEST(Bld2png, SavedPairBecomesAnIndexedPngOfThePicture) {
  TempDir dir;
  SavedPair pair("Pic");
  ToolRun run = Bld2png("Pic");
  ASSERT_EQ(run.status, 0) << run.err;
  Png png = Decode("Pic.png");
  ASSERT_EQ(png.width, 320);
  ASSERT_EQ(png.height, 200);
  EXPECT_TRUE(png.indexed);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      ASSERT_TRUE(SameColour(png.At(x, y), pair.Colour(x, y))) << x << "," << y;
    }
  }
  // Pixel (0, 0) is register 0 = (0, 0, 42), pixel (63, 0) register 63 = (63, 15, 37).
  EXPECT_EQ(png.At(0, 0)[0], 0);
  EXPECT_EQ(png.At(0, 0)[2], 170);
  EXPECT_EQ(png.At(63, 0)[0], 255);
  EXPECT_EQ(png.At(63, 0)[1], 60);

  // Named with an extension in another case, written where -o says.
  run = Bld2png("-o other.png pic.bld");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Decode("other.png").rgb, png.rgb);
}

TEST(Bld2png, AspectStretchesTwoHundredRowsToTwoHundredForty) {
  TempDir dir;
  SavedPair pair("wide");
  ToolRun run = Bld2png("--aspect wide");
  ASSERT_EQ(run.status, 0) << run.err;
  Png png = Decode("wide.png");
  ASSERT_EQ(png.width, 320);
  ASSERT_EQ(png.height, 240);
  // Each output row is one whole picture row, in order, every picture row shown, at most
  // twice; the first and last rows are the picture's.
  std::vector<int> shown(200, 0);
  int last = 0;
  for (int y = 0; y < 240; ++y) {
    int match = -1;
    for (int row = last; row < 200 && match < 0; ++row) {
      bool same = true;
      for (int x = 0; x < 320 && same; ++x) same = SameColour(png.At(x, y), pair.Colour(x, row));
      if (same) match = row;
    }
    ASSERT_GE(match, 0) << "output row " << y;
    ++shown[match];
    last = match;
  }
  for (int row = 0; row < 200; ++row) EXPECT_TRUE(shown[row] == 1 || shown[row] == 2) << row;
  EXPECT_TRUE(SameColour(png.At(5, 0), pair.Colour(5, 0)));
  EXPECT_TRUE(SameColour(png.At(5, 239), pair.Colour(5, 199)));
}

TEST(Bld2png, RefusesFilesThatAreNotAPictureAndBadArguments) {
  TempDir dir;
  SavedPair pair("Pic");
  std::ifstream bld_in("Pic.BLD", std::ios::binary), plt_in("Pic.PLT", std::ios::binary);
  const std::string bld((std::istreambuf_iterator<char>(bld_in)), {});
  const std::string plt((std::istreambuf_iterator<char>(plt_in)), {});
  std::string wrong_type = bld, wrong_length = plt;
  wrong_type[0] = '\xFE';
  wrong_length[5] = 0x01;
  struct Case {
    const char* what;
    std::string bld, plt;
    const char* arguments;
    const char* message;  // part of what stderr says
  };
  const Case cases[] = {
      {"short picture", bld.substr(0, 64006), plt, "Bad", "64006 bytes"},
      {"long palette", bld, plt + "x", "Bad", "776 bytes"},
      {"not a memory image", wrong_type, plt, "Bad", "FEh"},
      {"wrong data length", bld, wrong_length, "Bad", "header gives 769"},
      {"no palette file", bld, "", "Bad", "Bad.PLT: no such file"},
      {"no picture file", "", "", "Nothing", "Nothing.BLD: no such file"},
      {"no name", bld, plt, "", "Usage"},
      {"unknown option", bld, plt, "--frobnicate Bad", "unknown option"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("Bad.BLD");
    std::filesystem::remove("Bad.PLT");
    if (!c.bld.empty()) dir.Write("Bad.BLD", c.bld);
    if (!c.plt.empty()) dir.Write("Bad.PLT", c.plt);
    ToolRun run = Bld2png(c.arguments);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists("Bad.png"));
  }

  ToolRun help = Bld2png("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: bld2png [--aspect] [-o OUT.png] NAME"), std::string::npos);
}

}  // namespace
}  // namespace mode13
