// SPDX-License-Identifier: GPL-3.0-or-later
// bld2png: a saved pair in every format, each file read back by another program's reader
// (libpng, Pillow, netpbm, gcc, nasm, GNU as, Free Pascal); pairs made again from pictures,
// ours and Pillow's; files kept and links left alone; and the refusals.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/startup.h"
#include "display/vga.h"
#include "picturefile/picturefile.h"
#include "test_pc.h"
#include "tests/shell.h"

namespace mode13 {
namespace {

namespace fs = std::filesystem;
using testing::Output;
using testing::Quote;
using testing::ReadAll;
using testing::Shell;
using testing::TempDir;
using testing::TestPc;

// The tool is built beside the converter.
const fs::path kTool = fs::path(MODE13_BINARY).parent_path() / "bld2png";

struct ToolRun {
  int status = -1;
  std::string out, err;
};

ToolRun Bld2png(const std::string& arguments) {
  ToolRun run;
  run.status = Shell(Quote(kTool.string()) + " " + arguments + " >tool.out 2>tool.err </dev/null");
  run.out = ReadAll("tool.out");
  run.err = ReadAll("tool.err");
  fs::remove("tool.out");
  fs::remove("tool.err");
  return run;
}

bool Have(const std::string& program) {
  return Shell("command -v " + program + " >/dev/null 2>&1") == 0;
}

// Debian's Python, which has Pillow when python3-pil is installed, before any other on PATH.
std::string Python() {
  static const std::string python = [] {
    for (const char* candidate : {"/usr/bin/python3", "python3"}) {
      if (Shell(std::string(candidate) + " -c 'import PIL' >/dev/null 2>&1") == 0) {
        return std::string(candidate);
      }
    }
    return std::string();
  }();
  return python;
}

std::string Widen(const std::string& palette) {
  std::string wide = palette;
  for (char& c : wide) {
    const auto v = static_cast<uint8_t>(c & 0x3F);
    c = static_cast<char>(v << 2 | v >> 4);
  }
  return wide;
}

// A pair saved by the converter from the screen. Rows 0..99: pixel (x, y) = (x + 3y) mod
// 256, every index many times over and no runs; rows 100..199: a run of 200 pixels of
// (7y) mod 256 (runs longer than any one RLE count, of values of C0h and more among them),
// then x. Register i = (i mod 64, i / 4, (5i + 42) mod 64): every 6-bit value appears and
// no two registers agree, so a colour names its index.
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
      for (int x = 0; x < 320; ++x) {
        screen[320 * y + x] = static_cast<uint8_t>(y < 100 || x >= 200 ? x + 3 * y : 7 * y);
      }
    }
    s.OutputName = name;
    SavePicturePair(s);
    bld = ReadAll(name + ".BLD");
    plt = ReadAll(name + ".PLT");
    pixels = bld.substr(7);
    palette6 = plt.substr(7);
    palette8 = Widen(palette6);
  }
  // The colour a VGA shows for picture pixel (x, y), widened to 8 bits.
  std::array<uint8_t, 3> Colour(int x, int y) const {
    const auto index = static_cast<uint8_t>(pixels[320 * y + x]);
    return {static_cast<uint8_t>(palette8[3 * index]),
            static_cast<uint8_t>(palette8[3 * index + 1]),
            static_cast<uint8_t>(palette8[3 * index + 2])};
  }
  std::string bld, plt, pixels, palette6, palette8;
};

struct Png {
  int width = 0, height = 0;
  bool indexed = false;
  std::vector<uint8_t> rgb;
  const uint8_t* At(int x, int y) const { return &rgb[3 * (static_cast<size_t>(y) * width + x)]; }
};

Png DecodePng(const std::string& path) {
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

bool SameColour(const uint8_t* got, const std::array<uint8_t, 3>& want) {
  return got[0] == want[0] && got[1] == want[1] && got[2] == want[2];
}

// What Pillow reads from a picture: "FORMAT MODE WIDTH HEIGHT", then the file `read.bin`
// holds its indices and its palette.
std::string PillowReads(const std::string& path) {
  const std::string script =
      "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
      "print(im.format, im.mode, *im.size)\n"
      "open('read.bin', 'wb').write(im.tobytes() + bytes(im.getpalette() or []))\n";
  return Output(Python() + " -c " + Quote(script) + " " + Quote(path));
}

std::set<std::string> Listing() {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) names.insert(entry.path().filename());
  return names;
}

TEST(Bld2png, SavedPairBecomesAnIndexedPngOfThePicture) {
  TempDir dir;
  SavedPair pair("Pic");
  ToolRun run = Bld2png("Pic");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  Png png = DecodePng("Pic.png");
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
  EXPECT_EQ(DecodePng("other.png").rgb, png.rgb);
}

TEST(Bld2png, AspectStretchesTwoHundredRowsToTwoHundredForty) {
  TempDir dir;
  SavedPair pair("wide");
  ToolRun run = Bld2png("--aspect wide");
  ASSERT_EQ(run.status, 0) << run.err;
  Png png = DecodePng("wide.png");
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

// A file bld2png writes from the fixture for another program to read back.
struct WrittenAndRead {
  const char* arguments;
  const char* file;
  const char* said;  // what the other program says it read
};

// Each case's file written, then read(c) reads it back with the other program.
void WriteEachAndRead(std::span<const WrittenAndRead> cases,
                      const std::function<void(const WrittenAndRead&)>& read) {
  for (const WrittenAndRead& c : cases) {
    SCOPED_TRACE(c.file);
    ToolRun run = Bld2png(c.arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    read(c);
  }
}

TEST(Bld2png, PicturesReadBackByPillowKeepTheIndicesAndTheWidenedPalette) {
  if (Python().empty()) GTEST_SKIP() << "Pillow (python3-pil) is not installed";
  TempDir dir;
  SavedPair pair("pic");
  const WrittenAndRead cases[] = {
      {"-f png pic", "pic.png", "PNG P 320 200\n"},  // what Pillow says it is
      {"-f pcx pic", "pic.pcx", "PCX P 320 200\n"},
      {"-o PIC.BMP pic", "PIC.BMP", "BMP P 320 200\n"},
  };
  WriteEachAndRead(cases, [&](const WrittenAndRead& c) {
    EXPECT_EQ(PillowReads(c.file), c.said);
    const std::string read = ReadAll("read.bin");
    ASSERT_EQ(read.size(), 64000u + 768u);
    EXPECT_TRUE(read.substr(0, 64000) == pair.pixels) << "indices differ";
    EXPECT_TRUE(read.substr(64000) == pair.palette8) << "palette differs";
  });
  // A PCX of version 5 with the palette after its marker, a bottom-up BMP with 256 entries.
  const std::string pcx = ReadAll("pic.pcx"), bmp = ReadAll("PIC.BMP");
  EXPECT_EQ(pcx.substr(0, 4), std::string("\x0A\x05\x01\x08", 4));
  EXPECT_EQ(pcx[pcx.size() - 769], '\x0C');
  EXPECT_EQ(bmp.size(), 14u + 40u + 1024u + 64000u);
  EXPECT_EQ(bmp.substr(bmp.size() - 320), pair.pixels.substr(0, 320));
}

// A PPM's pixels as the fixture's indices, by their colours (no two registers agree).
std::string IndicesOfPpm(const std::string& ppm, const SavedPair& pair) {
  const std::string header = "P6\n320 200\n255\n";
  if (ppm.compare(0, header.size(), header) != 0 || ppm.size() != header.size() + 192000) {
    ADD_FAILURE() << "not a 320 x 200 PPM: " << ppm.substr(0, 20);
    return "";
  }
  std::string indices;
  for (size_t i = header.size(); i < ppm.size(); i += 3) {
    const size_t found = pair.palette8.find(ppm.substr(i, 3));
    size_t index = found;
    while (index != std::string::npos && index % 3 != 0) {
      index = pair.palette8.find(ppm.substr(i, 3), index + 1);
    }
    indices += static_cast<char>(index == std::string::npos ? 0xFF : index / 3);
  }
  return indices;
}

TEST(Bld2png, IffPicturesReadBackByNetpbm) {
  if (!Have("ilbmtoppm")) GTEST_SKIP() << "ilbmtoppm (netpbm) is not installed";
  TempDir dir;
  SavedPair pair("pic");
  const WrittenAndRead cases[] = {
      {"-f pbm pic", "pic.lbm", "input is a PBM"},  // what ilbmtoppm says it read
      {"-o pic.iff pic", "pic.iff", "input is a 8-plane ILBM"},
  };
  WriteEachAndRead(cases, [&](const WrittenAndRead& c) {
    EXPECT_EQ(Shell("ilbmtoppm -verbose " + std::string(c.file) + " >read.ppm 2>read.err"), 0);
    EXPECT_NE(ReadAll("read.err").find(c.said), std::string::npos) << ReadAll("read.err");
    EXPECT_TRUE(IndicesOfPpm(ReadAll("read.ppm"), pair) == pair.pixels) << "pixels differ";
  });
}

TEST(Bld2png, SourceFilesBuildIntoThePairsBytes) {
  TempDir dir;
  SavedPair pair("pic");
  const std::string want = pair.pixels + pair.palette6;
  dir.Write("main.c",
            "#include <stdio.h>\n#include \"pic.h\"\n"
            "int main(void) {\n"
            "  fwrite(pic_pixels, 1, PIC_PIXELS_SIZE, stdout);\n"
            "  fwrite(pic_palette, 1, PIC_PALETTE_SIZE, stdout);\n"
            "  return PIC_WIDTH * PIC_HEIGHT == sizeof pic_pixels ? 0 : 1;\n}\n");
  dir.Write("main.pas",
            "program main;\n{$I pic.pas}\nvar f: file;\nbegin\n"
            "  Assign(f, 'built.bin'); Rewrite(f, 1);\n"
            "  BlockWrite(f, pic_pixels, pic_PixelsSize);\n"
            "  BlockWrite(f, pic_palette, pic_PaletteSize);\n  Close(f);\nend.\n");
  struct Case {
    const char* format;
    const char* tool;
    std::string build;  // leaves the bytes in built.bin
  };
  const Case cases[] = {
      {"c", "gcc", "gcc -std=c89 -pedantic -Wall -Werror -o main main.c && ./main >built.bin"},
      {"nasm", "nasm", "nasm -f bin -o built.bin pic.asm"},
      {"gas", "as", "as -o pic.o pic.s && objcopy -O binary -j .text pic.o built.bin"},
      {"pascal", "fpc", "fpc -Mtp main.pas >fpc.log && ./main"},
  };
  std::string missing;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    if (!Have(c.tool)) {
      missing += std::string(" ") + c.tool;
      continue;
    }
    fs::remove("built.bin");
    ToolRun run = Bld2png(std::string("-f ") + c.format + " pic");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Shell(c.build + " 2>build.err"), 0) << ReadAll("build.err");
    EXPECT_TRUE(ReadAll("built.bin") == want) << "bytes differ";
  }
  if (!missing.empty()) GTEST_SKIP() << "not installed:" << missing;
}

TEST(Bld2png, RawBytesAndPaletteFiles) {
  TempDir dir;
  SavedPair pair("pic");
  for (const char* arguments :
       {"pic.BLD -f raw", "-f act pic", "-f vga -o vga.pal pic", "-f gpl pic", "-o jasc.pal pic"}) {
    ToolRun run = Bld2png(arguments);
    ASSERT_EQ(run.status, 0) << arguments << ": " << run.err;
  }
  // The raw picture's palette beside it keeps the 6 bits, as the VGA takes them.
  EXPECT_TRUE(ReadAll("pic.raw") == pair.pixels);
  EXPECT_TRUE(ReadAll("pic.pal") == pair.palette6);
  EXPECT_TRUE(ReadAll("vga.pal") == pair.palette6);
  EXPECT_TRUE(ReadAll("pic.act") == pair.palette8);

  // The text palettes as GIMP and Paint Shop Pro write them.
  std::string gpl = "GIMP Palette\nName: pic\nColumns: 16\n#\n";
  std::string jasc = "JASC-PAL\r\n0100\r\n256\r\n";
  for (int i = 0; i < 256; ++i) {
    char line[40];
    const auto r = static_cast<uint8_t>(pair.palette8[3 * i]);
    const auto g = static_cast<uint8_t>(pair.palette8[3 * i + 1]);
    const auto b = static_cast<uint8_t>(pair.palette8[3 * i + 2]);
    std::snprintf(line, sizeof line, "%3d %3d %3d\tIndex %d\n", r, g, b, i);
    gpl += line;
    std::snprintf(line, sizeof line, "%d %d %d\r\n", r, g, b);
    jasc += line;
  }
  EXPECT_EQ(ReadAll("pic.gpl"), gpl);
  EXPECT_EQ(ReadAll("jasc.pal"), jasc);
}

TEST(Bld2png, PairsComeBackFromItsPicturesByteForByte) {
  TempDir dir;
  // Saved with graphics: the header the pair made from a picture must carry too.
  SavedPair pair("pic");
  for (const char* format : {"pcx", "bmp", "png", "lbm", "iff"}) {
    SCOPED_TRACE(format);
    ToolRun run = Bld2png(std::string("-o out.") + format + " pic");
    ASSERT_EQ(run.status, 0) << run.err;
    run = Bld2png(std::string("--to-pair out.") + format);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(ReadAll("out.BLD") == pair.bld);
    EXPECT_TRUE(ReadAll("out.PLT") == pair.plt);
    fs::remove("out.BLD");
    fs::remove("out.PLT");
  }
}

// Whether every pixel of the pair NAME.BLD / NAME.PLT shows the colour `want` gives it, its
// indices and the order of its palette as they may be.
void ExpectColours(const std::string& name,
                   const std::function<std::array<uint8_t, 3>(int, int)>& want) {
  const std::string indices = ReadAll(name + ".BLD").substr(7);
  const std::string colours = Widen(ReadAll(name + ".PLT").substr(7));
  ASSERT_EQ(indices.size(), 64000u);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const auto index = static_cast<uint8_t>(indices[320 * y + x]);
      ASSERT_TRUE(SameColour(reinterpret_cast<const uint8_t*>(&colours[3 * index]), want(x, y)))
          << name << " " << x << "," << y;
    }
  }
}

TEST(Bld2png, PairsComeFromOtherProgramsPictures) {
  if (Python().empty()) GTEST_SKIP() << "Pillow (python3-pil) is not installed";
  TempDir dir;
  SavedPair pair("pic");
  dir.Write("pixels.bin", pair.pixels);
  dir.Write("palette.bin", pair.palette8);
  // Pillow writes each picture from the indices and the 8-bit palette; a top-down BMP and
  // an interlaced PNG of 4-bit indices are written by hand-picked options.
  const std::string script =
      "from PIL import Image\n"
      "im = Image.frombytes('P', (320, 200), open('pixels.bin', 'rb').read())\n"
      "im.putpalette(open('palette.bin', 'rb').read())\n"
      "im.save('p.pcx'); im.save('p.bmp'); im.save('p.png')\n"
      "small = Image.frombytes('P', (320, 200), bytes(b % 16 for b in im.tobytes()))\n"
      "small.putpalette(open('palette.bin', 'rb').read()[:48])\n"
      "small.save('small.png', bits=4, interlace=1)\n";
  ASSERT_EQ(Shell(Python() + " -c " + Quote(script)), 0);
  for (const char* picture : {"p.pcx", "p.bmp", "p.png"}) {
    SCOPED_TRACE(picture);
    ToolRun run = Bld2png(std::string("--to-pair -o back ") + picture);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(ReadAll("back.BLD").substr(7) == pair.pixels);
    EXPECT_TRUE(ReadAll("back.PLT") == pair.plt);
    fs::remove("back.BLD");
    fs::remove("back.PLT");
  }
  ToolRun run = Bld2png("--to-pair small.png");
  ASSERT_EQ(run.status, 0) << run.err;
  std::string small = pair.pixels;
  for (char& c : small) c = static_cast<char>(c & 0x0F);
  EXPECT_TRUE(ReadAll("small.BLD").substr(7) == small);
  // Pillow may keep fewer than 16 entries; those it keeps are the first of ours.
  const std::string palette = ReadAll("small.PLT").substr(7);
  EXPECT_EQ(palette.substr(0, 3), pair.palette6.substr(0, 3));

  // ImageMagick's 8-bit BMP is run-length coded (RLE8), and it may order the colours its
  // own way: each pixel must still show the colour it had.
  if (!Have("convert")) return;
  ASSERT_EQ(Bld2png("-f pcx pic").status, 0);
  ASSERT_EQ(Shell("convert pic.pcx -type Palette -compress RLE bmp3:im.bmp"), 0);
  ASSERT_EQ(ReadAll("im.bmp")[30], '\x01') << "not RLE8";
  run = Bld2png("--to-pair im.bmp");
  ASSERT_EQ(run.status, 0) << run.err;
  ExpectColours("im", [&](int x, int y) { return pair.Colour(x, y); });
}

TEST(Bld2png, PairsComeFromNetpbmsIlbms) {
  if (!Have("ppmtoilbm") || !Have("pcxtoppm")) GTEST_SKIP() << "netpbm is not installed";
  TempDir dir;
  SavedPair pair("pic");
  // netpbm orders the colours its own way and uses as few bitplanes as they need: eight,
  // ByteRun1, for the picture; four, uncompressed, for its first sixteen colours.
  std::string sixteen = "P6\n320 200\n255\n";
  for (char index : pair.pixels) sixteen += pair.palette8.substr(3 * (index & 0x0F), 3);
  dir.Write("sixteen.ppm", sixteen);
  ASSERT_EQ(Bld2png("-f pcx pic").status, 0);
  ASSERT_EQ(Shell("pcxtoppm pic.pcx | ppmtoilbm -maxplanes 8 >eight.iff 2>/dev/null && "
                  "ppmtoilbm -nocompress sixteen.ppm >four.iff 2>/dev/null"),
            0);
  EXPECT_EQ(ReadAll("four.iff")[28], 4) << "bitplanes";
  for (const char* name : {"eight", "four"}) {
    ToolRun run = Bld2png(std::string("--to-pair ") + name + ".iff");
    ASSERT_EQ(run.status, 0) << run.err;
  }
  ExpectColours("eight", [&](int x, int y) { return pair.Colour(x, y); });
  ExpectColours("four", [&](int x, int y) {
    const auto index = static_cast<uint8_t>(pair.pixels[320 * y + x] & 0x0F);
    return std::array<uint8_t, 3>{static_cast<uint8_t>(pair.palette8[3 * index]),
                                  static_cast<uint8_t>(pair.palette8[3 * index + 1]),
                                  static_cast<uint8_t>(pair.palette8[3 * index + 2])};
  });
}

TEST(Bld2png, KeepsWhatExistsAndNeverWritesThroughALink) {
  TempDir dir;
  SavedPair first("one");
  SavedPair second("two");
  dir.Write("one.pcx", "mine");
  ASSERT_EQ(symlink("elsewhere/none.pcx", "two.pcx"), 0);  // dangling
  ToolRun run = Bld2png("-f pcx one two");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "bld2png: one.pcx: exists; kept (--force replaces it)\n"
            "bld2png: two.pcx: exists; kept (--force replaces it)\n");
  EXPECT_EQ(ReadAll("one.pcx"), "mine");
  EXPECT_EQ(fs::read_symlink("two.pcx"), "elsewhere/none.pcx");

  // --force replaces the link itself, never the file it points at.
  dir.Write("outside.pcx", "keep me");
  fs::remove("two.pcx");
  ASSERT_EQ(symlink("outside.pcx", "two.pcx"), 0);
  run = Bld2png("--force -f pcx one two");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadAll("outside.pcx"), "keep me");
  EXPECT_FALSE(fs::is_symlink("two.pcx"));
  EXPECT_EQ(ReadAll("one.pcx").substr(0, 2), "\x0A\x05");
  // Not even then a FIFO (or device) of the name.
  ASSERT_EQ(mkfifo("fifo.pcx", 0600), 0);
  run = Bld2png("--force -f pcx -o fifo.pcx one");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "bld2png: fifo.pcx: not a regular file; left alone\n");
  EXPECT_EQ(fs::status("fifo.pcx").type(), fs::file_type::fifo);
  fs::remove("fifo.pcx");
  // A name under a file, not a directory, is not one that exists: it cannot be made.
  for (const char* force : {"", "--force "}) {
    run = Bld2png(std::string(force) + "-f pcx -o one.pcx/x.pcx one");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "bld2png: one.pcx/x.pcx: cannot create a file in one.pcx: Not a directory\n");
  }

  // Each NAME stands alone; the worst status is the run's. Nothing is left aside.
  run = Bld2png("-f bmp one missing two");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "bld2png: missing.BLD: no such file\n");
  EXPECT_TRUE(fs::exists("one.bmp") && fs::exists("two.bmp"));
  EXPECT_FALSE(fs::exists("missing.bmp"));
  // A pair made from a picture is no exception.
  run = Bld2png("--to-pair -o one one.bmp");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "bld2png: one.BLD: exists; kept (--force replaces it)\n");
  EXPECT_TRUE(ReadAll("one.BLD") == first.bld);
  for (const std::string& name : Listing()) EXPECT_NE(name[0], '.') << name;
}

TEST(Bld2png, StoppedAtAnyMomentLeavesOnlyWholeFiles) {
  TempDir dir;
  SavedPair pair("p0");
  std::string names;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "p" + std::to_string(i);
    if (i > 0) fs::copy_file("p0.BLD", name + ".BLD");
    if (i > 0) fs::copy_file("p0.PLT", name + ".PLT");
    names += " " + name;
  }
  // Each round stops the tool later, until one stops it after some of the forty C files of
  // 337 KB: what has a file's name is the whole file, and nothing is left aside. (How soon
  // the first file is there depends on the machine's load, hence the growing delays.)
  int written = 0;
  for (const char* delay : {"0.01", "0.03", "0.1", "0.3", "1", "3"}) {
    SCOPED_TRACE(delay);
    Shell(Quote(kTool.string()) + " -f c" + names + " 2>/dev/null & sleep " + delay +
          "; kill -TERM $! 2>/dev/null; wait $!");
    for (const std::string& name : Listing()) {
      EXPECT_NE(name[0], '.') << "left aside: " << name;
      if (name.size() > 2 && name.substr(name.size() - 2) == ".h") {
        const std::string text = ReadAll(name);
        EXPECT_EQ(text.rfind("/* " + name.substr(0, name.size() - 2) + ": ", 0), 0u) << name;
        EXPECT_TRUE(text.ends_with("};\n\n#endif\n")) << name << " is not whole";
        fs::remove(name);
        ++written;
      }
    }
    if (written > 0) break;
  }
  EXPECT_GT(written, 0);
}

TEST(Bld2png, RefusesPairsThatAreNotPicturesInOneLineAndWritesNothing) {
  TempDir dir;
  SavedPair pair("Pic");
  std::string wrong_type = pair.bld, wrong_length = pair.plt;
  wrong_type[0] = '\xFE';
  wrong_length[5] = 0x01;
  struct Case {
    const char* what;
    std::string bld, plt;
    const char* line;  // what stderr says, all of it
  };
  const Case cases[] = {
      {"short picture", pair.bld.substr(0, 64006), pair.plt,
       "Bad.BLD: 64006 bytes, expected 64007 (a 7-byte header and 64000 data bytes)"},
      {"long palette", pair.bld, pair.plt + "x",
       "Bad.PLT: 776 bytes, expected 775 (a 7-byte header and 768 data bytes)"},
      {"not a memory image", wrong_type, pair.plt,
       "Bad.BLD: type byte FEh, expected FDh (not a memory image file)"},
      {"wrong data length", pair.bld, wrong_length,
       "Bad.PLT: header gives 769 data bytes, expected 768"},
      {"no palette file", pair.bld, "", "Bad.PLT: no such file"},
      {"no picture file", "", "", "Bad.BLD: no such file"},
  };
  const std::set<std::string> before = Listing();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.bld.empty()) dir.Write("Bad.BLD", c.bld);
    if (!c.plt.empty()) dir.Write("Bad.PLT", c.plt);
    ToolRun run = Bld2png("-f pcx Bad");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string("bld2png: ") + c.line + "\n");
    fs::remove("Bad.BLD");
    fs::remove("Bad.PLT");
    EXPECT_EQ(Listing(), before);
  }

  // A FIFO is refused without waiting for a writer; a sparse file of 3 GiB by its size,
  // before a byte of it is read.
  ASSERT_EQ(mkfifo("Fifo.BLD", 0600), 0);
  dir.Write("Fifo.PLT", pair.plt);
  {
    std::ofstream("Huge.BLD") << "";
    ASSERT_EQ(truncate("Huge.BLD", 3LL << 30), 0);
  }
  dir.Write("Huge.PLT", pair.plt);
  ToolRun run = Bld2png("Fifo Huge");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "bld2png: Fifo.BLD: not a regular file\n"
            "bld2png: Huge.BLD: 3221225472 bytes, expected 64007 (a 7-byte header and 64000 "
            "data bytes)\n");
  EXPECT_FALSE(fs::exists("Fifo.png") || fs::exists("Huge.png"));
}

TEST(Bld2png, RefusesPicturesThatCannotBeAPair) {
  TempDir dir;
  SavedPair pair("pic");
  ASSERT_EQ(Bld2png("-f pcx pic").status, 0);
  ASSERT_EQ(Bld2png("-f bmp pic").status, 0);
  ASSERT_EQ(Bld2png("-f png pic").status, 0);
  ASSERT_EQ(Bld2png("-f ilbm pic").status, 0);
  const std::string pcx = ReadAll("pic.pcx"), bmp = ReadAll("pic.bmp"), iff = ReadAll("pic.iff");
  const size_t body = iff.find("BODY");
  auto with = [](std::string bytes, size_t at, std::string put) {
    return bytes.replace(at, put.size(), put);
  };
  // Our BMP's headers and colours, its rows to come run-length coded.
  const std::string rle8 = with(bmp.substr(0, 1078), 30, "\x01");
  // An indexed PNG of another size and an RGB one, from libpng.
  auto png = [](const char* path, png_uint_32 width, png_uint_32 format) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = 200;
    image.format = format;
    image.colormap_entries = 256;
    std::vector<uint8_t> pixels(width * 200 * 3, 7), colours(768, 9);
    png_image_write_to_file(&image, path, 0, pixels.data(), 0, colours.data());
    return ReadAll(path);
  };
  struct Case {
    const char* what;
    std::string bytes;
    const char* line;
  };
  const Case cases[] = {
      {"PCX of 199 rows", with(pcx, 10, std::string("\xC6\x00", 2)),
       "320 x 199, expected 320 x 200"},
      {"PCX of 4 planes", with(pcx, 65, "\x04"),
       "8 bits in 4 planes, expected 8 bits in one plane (256 colours)"},
      {"PCX of long rows", with(pcx, 66, std::string("\xA0\x0F", 2)),
       "4000 bytes a row, expected 320 for 320 pixels"},
      {"PCX version 3", with(pcx, 1, "\x03"),
       "PCX version 3, expected 5 (the only one with a 256-colour palette)"},
      {"PCX cut short", pcx.substr(0, 2000) + pcx.substr(pcx.size() - 769),
       "the picture data ends after 4 of 200 rows"},
      {"PCX without its palette", pcx.substr(0, pcx.size() - 769) + std::string(769, '\x01'),
       "no 256-colour palette at the end (no 0Ch before the last 768 bytes)"},
      {"BMP of 24 bits", with(bmp, 28, "\x18"), "24 bits a pixel, expected 8 (256 colours)"},
      {"BMP of RLE4", with(bmp, 30, "\x02"),
       "compressed (method 2), expected an uncompressed or RLE8 BMP"},
      {"RLE8 run past the edge", rle8 + "\xFF\x07\xFF\x07",
       "a run goes past the edge of the picture"},
      {"RLE8 move past the edge", rle8 + std::string("\x00\x02\x00\xC9", 4),
       "a run goes past the edge of the picture"},
      {"RLE8 without its end", rle8 + std::string("\x05\x07\x00\x00\x00\x03\x01", 7),
       "the run-length data ends before its end mark"},
      {"BMP rows outside", bmp.substr(0, bmp.size() - 1),
       "the colour table or the rows lie outside the file"},
      {"BMP wider", with(bmp, 18, std::string("\x41\x01", 2)), "321 x 200, expected 320 x 200"},
      {"PNG of RGB", png("rgb.png", 320, PNG_FORMAT_RGB),
       "not an indexed PNG (colour type 2), expected a palette of colours"},
      {"indexed PNG too narrow", png("narrow.png", 319, PNG_FORMAT_RGB_COLORMAP),
       "319 x 200, expected 320 x 200"},
      {"PNG cut short", ReadAll("pic.png").substr(0, 1000), "the file ends too soon"},
      {"ILBM cut short", iff.substr(0, body + 8 + 3000), "a chunk goes past the end of the file"},
      {"ILBM whose BODY ends early",
       with(iff.substr(0, body + 8 + 3000), body + 4, std::string("\0\0\x0B\xB8", 4)),
       "the BODY ends after 19 of 200 rows"},
      {"ILBM of 24 planes", with(iff, 28, "\x18"), "24 bitplanes, expected 1 to 8"},
      {"ILBM of HAM",
       iff.substr(0, 12) + std::string("CAMG\0\0\0\x04\0\0\x08\0", 12) + iff.substr(12),
       "a HAM or extra-half-brite picture, whose indices are not palette colours"},
      {"GIF", "GIF87a", "not a PCX, BMP, PNG or IFF (PBM, ILBM) file"},
      {"FORM alone", "FORM\x01", "not a PCX, BMP, PNG or IFF (PBM, ILBM) file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write("in.pic", c.bytes);
    ToolRun run = Bld2png("--to-pair in.pic");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string("bld2png: in.pic: ") + c.line + "\n");
    EXPECT_FALSE(fs::exists("in.BLD") || fs::exists("in.PLT"));
  }
}

TEST(Bld2png, CommandLineHelpAndVersion) {
  TempDir dir;
  SavedPair pair("pic");
  struct Case {
    const char* arguments;
    const char* message;
  };
  const Case cases[] = {
      {"", "no NAME given"},
      {"--frobnicate pic", "unknown option '--frobnicate'"},
      {"--fo pic", "ambiguous option '--fo'"},
      {"-o", "option '-o' needs a value"},
      {"-f tiff pic", "unknown format 'tiff'"},
      {"-o a.png pic pic", "-o names one file; give one NAME with it"},
      {"-o pic.xyz pic", "which format is 'pic.xyz'? Give --format"},
      {"--aspect -f bmp pic", "--aspect is for PNG output only"},
      {"--to-pair -f pcx pic.pcx",
       "--to-pair writes a picture pair; --format, --aspect and -o - do not apply"},
      {"-f raw -o - pic", "raw writes two files; -o - writes one"},
      {"-o - pic", "which format is '-'? Give --format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    ToolRun run = Bld2png(c.arguments);
    EXPECT_EQ(run.status, 64);
    EXPECT_EQ(run.err, std::string("bld2png: ") + c.message +
                           "\nTry 'bld2png --help' for more information.\n");
  }
  EXPECT_EQ(Listing(), (std::set<std::string>{"pic.BLD", "pic.PLT"}));
  // Long options by any unambiguous beginning, as GNU tools take them; - for standard output.
  EXPECT_EQ(Bld2png("--form=bmp --out=x.bmp pic").status, 0);
  ToolRun piped = Bld2png("-f bmp -o - pic");
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_TRUE(piped.out == ReadAll("x.bmp"));
  ToolRun source = Bld2png("-f c -o - pic");
  EXPECT_NE(source.out.find("static const unsigned char pic_pixels[64000]"), std::string::npos);

  ToolRun help = Bld2png("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: bld2png [OPTION]... NAME...\n", 0), 0u);
  for (const char* word : {"png", "pcx", "pbm", "ilbm", "bmp", "raw", "nasm", "gas", "pascal",
                           "gpl", "jasc", "act", "vga", "\n  0 ", "\n  1 ", "\n  64 "}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  ToolRun version = Bld2png("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("bld2png (mode13) ", 0), 0u);
  EXPECT_NE(version.out.find("License GPLv3+"), std::string::npos);
}

}  // namespace
}  // namespace mode13
