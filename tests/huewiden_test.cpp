// SPDX-License-Identifier: GPL-3.0-or-later
// huewiden: pictures of every kind it reads become GIF87a files the converter takes; damaged
// ones are refused with one line and leave no file behind.
#include <SDL.h>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "shell.h"
#include "temp_dir.h"

namespace mode13 {
namespace {

namespace fs = std::filesystem;
using testing::Quote;
using testing::ReadAll;
using testing::TempDir;

const fs::path kTool = fs::path(MODE13_BINARY).parent_path() / "huewiden";

struct ToolRun {
  int status = -1;
  std::string err;
};

ToolRun Shell(const std::string& command) {
  ToolRun run;
  const int raw = std::system(("(" + command + ") >run.out 2>run.err </dev/null").c_str());
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.err = ReadAll("run.err");
  fs::remove("run.out");
  fs::remove("run.err");
  return run;
}

ToolRun Huewiden(const std::string& arguments) {
  return Shell(Quote(kTool.string()) + " " + arguments);
}

// ---- fixtures, written by the libraries themselves ----

struct Rgb {
  uint8_t r, g, b;
};

// A PNG of rows already laid out for the colour type and depth.
void WritePng(const std::string& path, int width, int height, int colour_type, int depth,
              bool interlaced, const std::vector<std::vector<uint8_t>>& rows,
              const std::vector<Rgb>& palette = {}, const std::vector<uint8_t>& alpha = {}) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, depth, colour_type,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> entries;
  for (const Rgb& c : palette) entries.push_back({c.r, c.g, c.b});
  if (!entries.empty()) png_set_PLTE(png, info, entries.data(), static_cast<int>(entries.size()));
  if (!alpha.empty()) {
    png_set_tRNS(png, info, alpha.data(), static_cast<int>(alpha.size()), nullptr);
  }
  png_write_info(png, info);
  std::vector<png_bytep> pointers;
  for (const auto& row : rows) pointers.push_back(const_cast<png_bytep>(row.data()));
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

void WriteJpeg(const std::string& path, int width, int height, J_COLOR_SPACE space, int components,
               bool progressive, const std::vector<uint8_t>& pixels) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  jpeg_compress_struct jpeg{};
  jpeg_error_mgr error;
  jpeg.err = jpeg_std_error(&error);
  jpeg_create_compress(&jpeg);
  jpeg_stdio_dest(&jpeg, file);
  jpeg.image_width = width;
  jpeg.image_height = height;
  jpeg.input_components = components;
  jpeg.in_color_space = space;
  jpeg_set_defaults(&jpeg);
  jpeg_set_quality(&jpeg, 95, TRUE);
  if (progressive) jpeg_simple_progression(&jpeg);
  jpeg_start_compress(&jpeg, TRUE);
  while (jpeg.next_scanline < jpeg.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&pixels[size_t(jpeg.next_scanline) * width * components]);
    jpeg_write_scanlines(&jpeg, &row, 1);
  }
  jpeg_finish_compress(&jpeg);
  jpeg_destroy_compress(&jpeg);
  std::fclose(file);
}

struct GifFrame {
  int left, top, width, height;
  std::vector<uint8_t> indices;
  int transparent = -1;
  int disposal = DISPOSAL_UNSPECIFIED;
};

void WriteGif(const std::string& path, bool gif89, int width, int height,
              const std::vector<Rgb>& table, const std::vector<GifFrame>& frames) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  std::vector<GifColorType> colours;
  for (const Rgb& c : table) colours.push_back({c.r, c.g, c.b});
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
  EGifSetGifVersion(gif, gif89);
  EGifPutScreenDesc(gif, width, height, 8, 0, map);
  for (const GifFrame& frame : frames) {
    if (gif89) {
      GraphicsControlBlock control{frame.disposal, false, 10, frame.transparent};
      GifByteType block[4];
      EGifGCBToExtension(&control, block);
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, block);
    }
    EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, false, nullptr);
    std::vector<GifPixelType> row(frame.width);
    for (int y = 0; y < frame.height; ++y) {
      std::copy_n(&frame.indices[size_t(y) * frame.width], frame.width, row.data());
      EGifPutLine(gif, row.data(), frame.width);
    }
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
}

void WriteBmp(const std::string& path, int width, int height, const std::vector<Rgb>& palette,
              const std::vector<uint8_t>& indices) {
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormat(0, width, height, 8, SDL_PIXELFORMAT_INDEX8);
  std::vector<SDL_Color> colours;
  for (const Rgb& c : palette) colours.push_back({c.r, c.g, c.b, 255});
  SDL_SetPaletteColors(surface->format->palette, colours.data(), 0,
                       static_cast<int>(colours.size()));
  for (int y = 0; y < height; ++y) {
    std::copy_n(&indices[size_t(y) * width], width,
                static_cast<uint8_t*>(surface->pixels) + size_t(y) * surface->pitch);
  }
  SDL_SaveBMP(surface, path.c_str());
  SDL_FreeSurface(surface);
}

// index (x, y) = a small pattern of the given number of colours that shifts by row.
std::vector<uint8_t> Pattern(int width, int height, int colours) {
  std::vector<uint8_t> indices(size_t(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      indices[size_t(y) * width + x] = static_cast<uint8_t>((x / 3 + y / 2) % colours);
  }
  return indices;
}

// Bytes for a PNG row of 2-bit indices.
std::vector<std::vector<uint8_t>> PackRows(const std::vector<uint8_t>& indices, int width,
                                           int height, int depth) {
  std::vector<std::vector<uint8_t>> rows(height);
  const int per_byte = 8 / depth;
  for (int y = 0; y < height; ++y) {
    rows[y].assign((width + per_byte - 1) / per_byte, 0);
    for (int x = 0; x < width; ++x) {
      rows[y][x / per_byte] |=
          static_cast<uint8_t>(indices[size_t(y) * width + x] << (8 - depth * (x % per_byte + 1)));
    }
  }
  return rows;
}

// Noise of many colours in true colour, three bytes a pixel.
std::vector<uint8_t> Noise(int width, int height, int components) {
  std::vector<uint8_t> bytes(size_t(width) * height * components);
  uint32_t seed = 12345;
  for (size_t i = 0; i < bytes.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes[i] = static_cast<uint8_t>((seed >> 16) / 2 + (i / components % width) / 8);
  }
  return bytes;
}

const std::vector<Rgb> kFour = {{255, 0, 0}, {0, 200, 0}, {10, 20, 250}, {255, 255, 255}};
const std::vector<Rgb> kTwo = {{0, 0, 0}, {255, 255, 255}};

// ---- what was written ----

struct Gif {
  std::string version;
  int width = 0, height = 0, table = 0, images = 0, extensions = 0;
  std::vector<Rgb> colours;
  std::vector<uint8_t> indices;
  Rgb At(int x, int y) const { return colours[indices[size_t(y) * width + x]]; }
};

Gif ReadGif(const std::string& path) {
  Gif result;
  result.version = ReadAll(path).substr(0, 6);
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (!gif || DGifSlurp(gif) != GIF_OK) {
    ADD_FAILURE() << path << ": giflib cannot read it";
    if (gif) DGifCloseFile(gif, &error);
    return result;
  }
  result.width = gif->SWidth;
  result.height = gif->SHeight;
  result.table = gif->SColorMap ? gif->SColorMap->ColorCount : 0;
  result.images = gif->ImageCount;
  result.extensions = gif->ExtensionBlockCount;
  for (int i = 0; i < result.table; ++i) {
    const GifColorType& c = gif->SColorMap->Colors[i];
    result.colours.push_back({c.Red, c.Green, c.Blue});
  }
  if (gif->ImageCount > 0) {
    const SavedImage& image = gif->SavedImages[0];
    result.extensions += image.ExtensionBlockCount;
    if (image.ImageDesc.Width == result.width && image.ImageDesc.Height == result.height) {
      result.indices.assign(image.RasterBits,
                            image.RasterBits + size_t(result.width) * result.height);
    }
  }
  DGifCloseFile(gif, &error);
  return result;
}

bool Near(const Rgb& a, const Rgb& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

// The converter, piped, on NAME.gif with interpolation: its exit status, and whether it left
// a whole picture pair.
bool ConverterTakes(const std::string& name, std::string* why) {
  ToolRun run = Shell("printf ' \\n" + name + "\\nout\\ni\\n' | " + Quote(MODE13_BINARY));
  std::error_code ec;
  const bool pair = fs::file_size("out.BLD", ec) == 64007 && fs::file_size("out.PLT", ec) == 775;
  *why = "exit " + std::to_string(run.status) + ", stderr: " + run.err;
  for (const char* file : {"out.BLD", "out.PLT", "TEMP.RAW", "temp.raw"}) fs::remove(file, ec);
  return run.status == 0 && pair;
}

struct Case {
  const char* what;
  std::function<void(const std::string&)> make;  // writes the input file
  const char* input;
  const char* options;
  int width, height;
  // The indices the GIF must hold exactly (with the first colours), when the input is indexed.
  std::vector<uint8_t> indices;
  std::vector<Rgb> colours;
  // Checks a decoded GIF further, when given.
  std::function<void(const Gif&)> check;
};

TEST(Huewiden, EveryKindOfPictureBecomesAGif87aTheConverterTakes) {
  const std::vector<uint8_t> four = Pattern(64, 48, 4), two = Pattern(64, 48, 2);
  const std::vector<Case> cases = {
      {"PNG, palette of four at 2 bits",
       [&](const std::string& p) {
         WritePng(p, 64, 48, PNG_COLOR_TYPE_PALETTE, 2, false, PackRows(four, 64, 48, 2), kFour);
       },
       "pal.png", "", 64, 48, four, kFour, nullptr},
      {"PNG, palette with a transparent entry: its colour becomes the background",
       [&](const std::string& p) {
         WritePng(p, 64, 48, PNG_COLOR_TYPE_PALETTE, 8, true, PackRows(four, 64, 48, 8), kFour,
                  {255, 0});
       },
       "trns.png",
       "--background white",
       64,
       48,
       four,
       {{255, 0, 0}, {255, 255, 255}, {10, 20, 250}, {255, 255, 255}},
       nullptr},
      {"PNG, 16-bit grey with alpha, interlaced, over white",
       [&](const std::string& p) {
         std::vector<std::vector<uint8_t>> rows(48);
         for (int y = 0; y < 48; ++y) {
           for (int x = 0; x < 64; ++x) {
             const uint16_t grey = static_cast<uint16_t>(x * 1024), alpha = x < 32 ? 0xFFFF : 0;
             rows[y].insert(rows[y].end(), {uint8_t(grey >> 8), uint8_t(grey), uint8_t(alpha >> 8),
                                            uint8_t(alpha)});
           }
         }
         WritePng(p, 64, 48, PNG_COLOR_TYPE_GRAY_ALPHA, 16, true, rows);
       },
       "grey16.png",
       "--background '#FFFFFF'",
       64,
       48,
       {},
       {},
       [](const Gif& gif) {
         EXPECT_TRUE(Near(gif.At(8, 5), {32, 32, 32}, 0));
         EXPECT_TRUE(Near(gif.At(40, 5), {255, 255, 255}, 0));
       }},
      {"PNG, true colour of many colours: reduced to 256",
       [&](const std::string& p) {
         std::vector<uint8_t> noise = Noise(160, 120, 3);
         std::vector<std::vector<uint8_t>> rows(120);
         for (int y = 0; y < 120; ++y)
           rows[y].assign(&noise[size_t(y) * 480], &noise[size_t(y) * 480] + 480);
         WritePng(p, 160, 120, PNG_COLOR_TYPE_RGB, 8, false, rows);
       },
       "noise.png",
       "",
       160,
       120,
       {},
       {},
       nullptr},
      {"PNG, 16:9, padded to 4:3 by default",
       [&](const std::string& p) {
         WritePng(p, 160, 90, PNG_COLOR_TYPE_PALETTE, 8, false,
                  PackRows(Pattern(160, 90, 2), 160, 90, 8), {{200, 100, 50}, {255, 255, 255}});
       },
       "wide.png",
       "",
       160,
       120,
       {},
       {},
       [](const Gif& gif) {
         EXPECT_TRUE(Near(gif.At(80, 0), {0, 0, 0}, 0)) << "border above";
         EXPECT_TRUE(Near(gif.At(80, 119), {0, 0, 0}, 0)) << "border below";
         EXPECT_TRUE(Near(gif.At(0, 15), {200, 100, 50}, 0)) << "picture from row 15";
       }},
      {"PNG, 16:9 cropped with --fill",
       [&](const std::string& p) {
         WritePng(p, 160, 90, PNG_COLOR_TYPE_PALETTE, 8, false,
                  PackRows(Pattern(160, 90, 2), 160, 90, 8), kTwo);
       },
       "wide.png",
       "--fill",
       120,
       90,
       {},
       {},
       nullptr},
      {"PNG, 16:9 kept with --stretch",
       [&](const std::string& p) {
         WritePng(p, 160, 90, PNG_COLOR_TYPE_PALETTE, 8, false,
                  PackRows(Pattern(160, 90, 2), 160, 90, 8), kTwo);
       },
       "wide.png",
       "--stretch",
       160,
       90,
       {},
       {},
       nullptr},
      {"PNG wider than 2,048: scaled down to 2,048 x 1,536",
       [&](const std::string& p) {
         std::vector<std::vector<uint8_t>> rows(1800, std::vector<uint8_t>(2400));
         for (int y = 0; y < 1800; ++y) {
           for (int x = 0; x < 2400; ++x) rows[y][x] = static_cast<uint8_t>(x < 1200 ? 40 : 220);
         }
         WritePng(p, 2400, 1800, PNG_COLOR_TYPE_GRAY, 8, false, rows);
       },
       "big.png",
       "",
       2048,
       1536,
       {},
       {},
       [](const Gif& gif) {
         EXPECT_TRUE(Near(gif.At(100, 700), {40, 40, 40}, 4));
         EXPECT_TRUE(Near(gif.At(1900, 700), {220, 220, 220}, 4));
       }},
      {"--size gives the size exactly",
       [&](const std::string& p) {
         WritePng(p, 64, 48, PNG_COLOR_TYPE_PALETTE, 2, false, PackRows(four, 64, 48, 2), kFour);
       },
       "pal.png",
       "--size 320x200",
       320,
       200,
       {},
       {},
       nullptr},
      {"JPEG, baseline",
       [&](const std::string& p) { WriteJpeg(p, 160, 120, JCS_RGB, 3, false, Noise(160, 120, 3)); },
       "base.jpg",
       "",
       160,
       120,
       {},
       {},
       nullptr},
      {"JPEG, progressive, one colour",
       [&](const std::string& p) {
         std::vector<uint8_t> pixels;
         for (int i = 0; i < 64 * 48; ++i) pixels.insert(pixels.end(), {30, 160, 90});
         WriteJpeg(p, 64, 48, JCS_RGB, 3, true, pixels);
       },
       "prog.jpeg",
       "",
       64,
       48,
       {},
       {},
       [](const Gif& gif) {
         EXPECT_TRUE(Near(gif.At(30, 30), {30, 160, 90}, 3));
       }},
      {"JPEG, CMYK inverted as Adobe writes it: red",
       [&](const std::string& p) {
         std::vector<uint8_t> inks;
         for (int i = 0; i < 64 * 48; ++i) inks.insert(inks.end(), {255, 0, 0, 255});
         WriteJpeg(p, 64, 48, JCS_CMYK, 4, false, inks);
       },
       "cmyk.jpg",
       "",
       64,
       48,
       {},
       {},
       [](const Gif& gif) {
         EXPECT_TRUE(Near(gif.At(30, 30), {255, 0, 0}, 3));
       }},
      {"GIF87a of two colours: the table widened to 256",
       [&](const std::string& p) {
         WriteGif(p, false, 64, 48, kTwo, {{0, 0, 64, 48, two}});
       },
       "logo.gif", "", 64, 48, two, kTwo, nullptr},
      {"GIF89a animation: the first frame, its transparent index as the background",
       [&](const std::string& p) {
         std::vector<uint8_t> first = four;
         first[0] = 2;
         WriteGif(p, true, 64, 48, kFour,
                  {{0, 0, 64, 48, first, 2}, {8, 8, 16, 16, std::vector<uint8_t>(256, 3)}});
       },
       "anim.gif",
       "",
       64,
       48,
       {},
       {},
       [&](const Gif& gif) {
         EXPECT_TRUE(Near(gif.At(0, 0), {0, 0, 0}, 0)) << "transparent pixel shows the background";
         EXPECT_EQ(gif.indices[0], 2) << "and keeps its index";
         EXPECT_TRUE(Near(gif.At(10, 10), kFour[four[10 * 64 + 10]], 0));
       }},
      {"GIF89a animation, --frame 2: drawn over the first",
       [&](const std::string& p) {
         WriteGif(p, true, 64, 48, kFour,
                  {{0, 0, 64, 48, four}, {8, 8, 16, 16, std::vector<uint8_t>(256, 3)}});
       },
       "anim.gif",
       "--frame 2",
       64,
       48,
       {},
       {},
       [&](const Gif& gif) {
         EXPECT_TRUE(Near(gif.At(10, 10), kFour[3], 0));
         EXPECT_TRUE(Near(gif.At(40, 40), kFour[four[40 * 64 + 40]], 0));
       }},
      {"BMP, 8-bit palette", [&](const std::string& p) { WriteBmp(p, 64, 48, kFour, four); },
       "pic.bmp", "", 64, 48, four, kFour, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.make(c.input);
    ToolRun run = Huewiden(std::string(c.options) + " " + c.input + " -o new.gif");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    Gif gif = ReadGif("new.gif");
    EXPECT_EQ(gif.version, "GIF87a");
    EXPECT_EQ(gif.table, 256);
    EXPECT_EQ(gif.images, 1);
    EXPECT_EQ(gif.extensions, 0);
    EXPECT_EQ(gif.width, c.width);
    EXPECT_EQ(gif.height, c.height);
    ASSERT_EQ(gif.indices.size(), size_t(c.width) * c.height) << "one image filling the screen";
    if (!c.indices.empty()) {
      EXPECT_EQ(gif.indices, c.indices);
    }
    for (size_t i = 0; i < c.colours.size(); ++i) {
      EXPECT_TRUE(Near(gif.colours[i], c.colours[i], 0)) << "entry " << i;
    }
    if (c.check) c.check(gif);
    std::string why;
    EXPECT_TRUE(ConverterTakes("new", &why)) << why;
  }
}

// A 2-colour picture keeps its two colours, and the table's other entries hold the greys
// the converter's averaging makes from them: its picture shows them instead of snapping
// every average back to black or white.
TEST(Huewiden, ColourAveragingOfATwoColourPictureFindsItsMixesInTheTable) {
  TempDir dir;
  std::vector<uint8_t> stripes(640 * 480);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x)
      stripes[size_t(y) * 640 + x] = static_cast<uint8_t>((x + y) / 3 % 2);
  }
  WriteGif("logo.gif", false, 640, 480, kTwo, {{0, 0, 640, 480, stripes}});
  ASSERT_EQ(Huewiden("logo.gif").status, 0);
  EXPECT_EQ(ReadGif("logo-87a.gif").indices, stripes);
  ToolRun run = Shell("printf ' \\nlogo-87a\\nout\\nc\\ny\\n' | " + Quote(MODE13_BINARY));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string picture = ReadAll("out.BLD"), palette = ReadAll("out.PLT");
  ASSERT_EQ(picture.size(), 64007u);
  ASSERT_EQ(palette.size(), 775u);
  std::set<int> greys;
  for (size_t i = 7; i < picture.size(); ++i) {
    const int grey = palette[7 + 3 * static_cast<uint8_t>(picture[i])] & 63;
    greys.insert(grey);
  }
  EXPECT_GE(greys.size(), 4u) << "black, white and mixes between them";
  EXPECT_TRUE(greys.count(0) && greys.count(63));
}

// A PNG of one row of black declaring a size of width x height.
std::string PngDeclaring(uint32_t width, uint32_t height) {
  auto chunk = [](const char* type, const std::string& data) {
    std::string bytes;
    for (int shift : {24, 16, 8, 0}) bytes += static_cast<char>(data.size() >> shift);
    std::string body = std::string(type, 4) + data;
    bytes += body;
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    for (int shift : {24, 16, 8, 0}) bytes += static_cast<char>(crc >> shift);
    return bytes;
  };
  std::string header;
  for (uint32_t v : {width, height}) {
    for (int shift : {24, 16, 8, 0}) header += static_cast<char>(v >> shift);
  }
  header += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit grey
  std::string row(1 + width, '\0');
  std::vector<Bytef> packed(compressBound(static_cast<uLong>(row.size())));
  uLongf size = packed.size();
  compress(packed.data(), &size, reinterpret_cast<const Bytef*>(row.data()), row.size());
  return "\x89PNG\r\n\x1a\n" + chunk("IHDR", header) +
         chunk("IDAT", std::string(packed.begin(), packed.begin() + size)) + chunk("IEND", "");
}

TEST(Huewiden, DamagedInputIsRefusedInOneLineAndLeavesNoFile) {
  struct Bad {
    const char* what;
    const char* input;
    std::function<void(const std::string&)> make;
    const char* says;  // part of the message after the file's name
  };
  auto cut = [](const std::function<void(const std::string&)>& make, double keep) {
    return [=](const std::string& path) {
      make(path);
      const std::string bytes = ReadAll(path);
      std::ofstream(path, std::ios::binary)
          << bytes.substr(0, static_cast<size_t>(static_cast<double>(bytes.size()) * keep));
    };
  };
  const std::vector<Bad> cases = {
      {"truncated PNG", "cut.png",
       cut(
           [](const std::string& p) {
             std::vector<uint8_t> noise = Noise(100, 100, 3);
             std::vector<std::vector<uint8_t>> rows(100);
             for (int y = 0; y < 100; ++y) rows[y].assign(&noise[y * 300], &noise[y * 300] + 300);
             WritePng(p, 100, 100, PNG_COLOR_TYPE_RGB, 8, false, rows);
           },
           0.5),
       "damaged PNG"},
      {"truncated JPEG", "cut.jpg",
       cut(
           [](const std::string& p) {
             WriteJpeg(p, 200, 200, JCS_RGB, 3, false, Noise(200, 200, 3));
           },
           0.5),
       "truncated JPEG"},
      {"truncated GIF", "cut.gif",
       cut(
           [](const std::string& p) {
             WriteGif(p, true, 200, 200, kFour, {{0, 0, 200, 200, Pattern(200, 200, 4)}});
           },
           0.5),
       "damaged GIF"},
      {"truncated BMP", "cut.bmp",
       cut([](const std::string& p) { WriteBmp(p, 200, 200, kFour, Pattern(200, 200, 4)); }, 0.5),
       "damaged BMP"},
      {"PNG bomb: a huge declared size", "bomb.png",
       [](const std::string& p) {
         std::ofstream(p, std::ios::binary) << PngDeclaring(100000, 100000);
       },
       "declares 100000 x 100000 pixels, more than"},
      {"GIF declaring the largest screen", "bomb.gif",
       [](const std::string& p) {
         WriteGif(p, false, 65535, 65535, kTwo, {{0, 0, 1, 1, {1}}});
       },
       "declares 65535 x 65535 pixels, more than"},
      {"not a picture", "notes.png", [](const std::string& p) { std::ofstream(p) << "hello\n"; },
       "not a PNG, JPEG, GIF or BMP picture"},
      {"empty file", "empty.gif", [](const std::string& p) { std::ofstream{p}; }, "empty file"},
      {"no such file", "missing.png", [](const std::string&) {}, "No such file or directory"},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.make(c.input);
    ToolRun run = Huewiden(std::string(c.input) + " -o out.gif");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("huewiden: " + std::string(c.input) + ": ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      EXPECT_EQ(entry.path().filename(), c.input) << "left behind";
    }
  }
}

TEST(Huewiden, NamesItsOutputBesideTheInputAndReplacesNothingUnlessForced) {
  TempDir dir;
  fs::create_directory("pics");
  WriteGif("pics/logo.gif", false, 64, 48, kTwo, {{0, 0, 64, 48, Pattern(64, 48, 2)}});
  WritePng("pics/logo.png", 64, 48, PNG_COLOR_TYPE_PALETTE, 2, false,
           PackRows(Pattern(64, 48, 4), 64, 48, 2), kFour);
  ASSERT_EQ(Huewiden("pics/logo.gif").status, 0);
  EXPECT_EQ(ReadGif("pics/logo-87a.gif").table, 256) << "a GIF's own name is not taken";
  ASSERT_EQ(Huewiden("pics/logo.png").status, 1) << "pics/logo.gif exists";
  EXPECT_EQ(ReadGif("pics/logo.gif").table, 2) << "and is left as it was";
  ASSERT_EQ(Huewiden("--force pics/logo.png").status, 0);
  EXPECT_EQ(ReadGif("pics/logo.gif").table, 256);
  EXPECT_EQ(std::distance(fs::directory_iterator("pics"), fs::directory_iterator{}), 3)
      << "no temporary file left";
}

TEST(Huewiden, CommandLine) {
  TempDir dir;
  ToolRun help = Huewiden("--help");
  EXPECT_EQ(help.status, 0);
  ToolRun version = Huewiden("--version >v.txt; cat v.txt >&2");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.err.rfind("huewiden (mode13) ", 0), 0u) << version.err;
  const std::string usage = testing::Output(Quote(kTool.string()) + " --help");
  for (const char* option :
       {"--output", "--force", "--frame", "--colors", "--dither", "--fit", "--fill", "--stretch",
        "--size", "--background", "--verbose", "--help", "--version", "Exit status"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
  struct Wrong {
    const char* arguments;
    const char* says;
  };
  for (const Wrong& w : std::vector<Wrong>{{"", "no INPUT"},
                                           {"a.png b.png", "one INPUT only"},
                                           {"--colors 16 a.png", "from 32 to 256"},
                                           {"--size 4000x300 a.png", "W from 1 to 2048"},
                                           {"--background pink a.png", "#RRGGBB"},
                                           {"--frame 0 a.png", "frame number"},
                                           {"--sparkle a.png", "unknown option '--sparkle'"}}) {
    ToolRun run = Huewiden(w.arguments);
    EXPECT_EQ(run.status, 2) << w.arguments;
    EXPECT_NE(run.err.find(w.says), std::string::npos) << w.arguments << ": " << run.err;
    EXPECT_NE(run.err.find("Try 'huewiden --help'"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace mode13
