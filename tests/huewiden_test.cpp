// SPDX-License-Identifier: GPL-3.0-or-later
// huewiden: pictures of every kind it reads become GIF87a files the converter takes; damaged
// ones are refused with one line and leave no file behind.
#include <SDL.h>
#include <fcntl.h>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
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

// The tool is looked for beside the converter, so both programs must be built into the same
// directory.
const fs::path kTool = fs::path(MODE13_BINARY).parent_path() / "huewiden";

// A status of -1 means that the command did not exit by itself, for instance because a signal
// ended it; no expected status in these tests matches it.
struct ToolRun {
  int status = -1;
  std::string err;
};

// The parentheses make the redirections cover the whole command, be it a pipeline or several
// commands joined by semicolons, and confine a ulimit to it. The two capture files lie in the
// current directory and are removed before returning, because some tests list that directory to
// find leftovers.
ToolRun Shell(const std::string& command) {
  ToolRun run;
  const int raw = std::system(("(" + command + ") >run.out 2>run.err </dev/null").c_str());
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.err = ReadAll("run.err");
  fs::remove("run.out");
  fs::remove("run.err");
  return run;
}

// The arguments are shell text, passed on unquoted: callers quote names with special characters
// themselves, and may add redirections or further commands.
ToolRun Huewiden(const std::string& arguments) {
  return Shell(Quote(kTool.string()) + " " + arguments);
}

// A run of huewiden with its output thrown away: its exit status and the most memory it
// had resident at once, in KiB, as the kernel counted it for that one process.
struct MeasuredRun {
  int status = -1;
  // Stays 0 when the process could not be started or waited for; status is then -1, so check the
  // status before trusting a low figure.
  long most_kib = 0;
};

// Starts the tool directly, not through a shell, so that the memory reported by wait4 is that of
// the tool alone. Arguments are therefore given one by one and need no quoting.
MeasuredRun MeasuredHuewiden(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), kTool.string());
  std::vector<char*> argv;
  // The pointers lead into the strings of the arguments vector, which must not change until the
  // process has been spawned. The list ends with a null pointer, as posix_spawn requires.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  MeasuredRun run;
  // The file actions are already destroyed by now, so this early return leaks nothing.
  if (spawned != 0) return run;
  int raw = 0;
  rusage usage{};
  // wait4 both reaps the child and fills in its usage; an ordinary waitpid would give the status
  // without the memory figure.
  if (wait4(pid, &raw, 0, &usage) != pid) return run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.most_kib = usage.ru_maxrss;
  return run;
}

// ---- fixtures, written by the libraries themselves ----

struct Rgb {
  uint8_t r, g, b;
  // Exact equality, for entries that must be kept unchanged; Near() is the comparison with a
  // tolerance.
  bool operator==(const Rgb&) const = default;
};

// A PNG of rows already laid out for the colour type and depth.
void WritePng(const std::string& path, int width, int height, int colour_type, int depth,
              bool interlaced, const std::vector<std::vector<uint8_t>>& rows,
              const std::vector<Rgb>& palette = {}, const std::vector<uint8_t>& alpha = {}) {
  // No error handlers are given to libpng, so the rows must fit the declared size, colour type and
  // depth: a fixture is expected to be valid, and there is no recovery if it is not.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, depth, colour_type,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> entries;
  for (const Rgb& c : palette) entries.push_back({c.r, c.g, c.b});
  // The palette and its alpha values have to be set before png_write_info, which writes the chunks
  // that precede the pixels. Alpha may be shorter than the palette: {255, 0} makes entry 1 clear
  // and leaves the later entries opaque.
  if (!entries.empty()) png_set_PLTE(png, info, entries.data(), static_cast<int>(entries.size()));
  if (!alpha.empty()) {
    png_set_tRNS(png, info, alpha.data(), static_cast<int>(alpha.size()), nullptr);
  }
  png_write_info(png, info);
  std::vector<png_bytep> pointers;
  // libpng wants writable row pointers even for writing, hence the cast. The pointers lead into
  // rows, which outlives the calls below.
  for (const auto& row : rows) pointers.push_back(const_cast<png_bytep>(row.data()));
  // Writes the whole picture, going over the rows once for each Adam7 pass when the file is
  // interlaced, so callers lay out plain rows in both cases.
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
  // The input colour space must be set before jpeg_set_defaults, which derives the colour space
  // and the sampling of the file from it.
  jpeg.in_color_space = space;
  jpeg_set_defaults(&jpeg);
  jpeg_set_quality(&jpeg, 95, TRUE);
  // Replaces the single scan by a progressive script; it must come after the defaults, which would
  // reset it, and before compression starts.
  if (progressive) jpeg_simple_progression(&jpeg);
  jpeg_start_compress(&jpeg, TRUE);
  while (jpeg.next_scanline < jpeg.image_height) {
    // jpeg_write_scanlines advances next_scanline itself, so the row's address is worked out
    // afresh on each turn and the loop ends when the declared height is reached.
    JSAMPROW row = const_cast<JSAMPROW>(&pixels[size_t(jpeg.next_scanline) * width * components]);
    jpeg_write_scanlines(&jpeg, &row, 1);
  }
  jpeg_finish_compress(&jpeg);
  jpeg_destroy_compress(&jpeg);
  std::fclose(file);
}

// One image of a GIF: its place on the screen and its indices row by row, width x height of them.
// The default of -1 for transparent is giflib's value for no transparent index.
struct GifFrame {
  int left, top, width, height;
  std::vector<uint8_t> indices;
  int transparent = -1;
  int disposal = DISPOSAL_UNSPECIFIED;
};

// Writes the frames with one global table and no local ones. The table must hold a power of two of
// entries, since giflib makes no colour map for other counts; kTwo and kFour do.
void WriteGif(const std::string& path, bool gif89, int width, int height,
              const std::vector<Rgb>& table, const std::vector<GifFrame>& frames) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  std::vector<GifColorType> colours;
  for (const Rgb& c : table) colours.push_back({c.r, c.g, c.b});
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
  // The version has to be set before the screen descriptor is put, because the signature is
  // written along with it.
  EGifSetGifVersion(gif, gif89);
  EGifPutScreenDesc(gif, width, height, 8, 0, map);
  for (const GifFrame& frame : frames) {
    // GIF87a has no extensions, so with gif89 false a frame's transparent index and disposal are
    // not written at all.
    if (gif89) {
      GraphicsControlBlock control{frame.disposal, false, 10, frame.transparent};
      GifByteType block[4];
      EGifGCBToExtension(&control, block);
      // A graphic control extension applies to the image that follows it, so it is put ahead of
      // that frame's descriptor.
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, block);
    }
    EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, false, nullptr);
    std::vector<GifPixelType> row(frame.width);
    for (int y = 0; y < frame.height; ++y) {
      // EGifPutLine takes a writable line, so every row is copied out of the constant frame first.
      std::copy_n(&frame.indices[size_t(y) * frame.width], frame.width, row.data());
      EGifPutLine(gif, row.data(), frame.width);
    }
  }
  EGifCloseFile(gif, &error);
  // giflib made its own copy of the map for the screen descriptor, so this one is still ours to
  // free.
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
    // Rows are copied one at a time because a surface's pitch may be larger than its width.
    std::copy_n(&indices[size_t(y) * width], width,
                static_cast<uint8_t*>(surface->pixels) + size_t(y) * surface->pitch);
  }
  SDL_SaveBMP(surface, path.c_str());
  SDL_FreeSurface(surface);
}

// index (x, y) = a small pattern of the given number of colours that shifts by row.
std::vector<uint8_t> Pattern(int width, int height, int colours) {
  // With four colours, row 0 begins 0 0 0 1 1 1 2 2 2 3 3 3 and row 2 begins 1 1 1 2 2 2. Rows and
  // columns both change, so a picture shifted by a few pixels or turned upside down does not pass
  // for the right one.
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
  // Four pixels to a byte at depth 2, and one at depth 8, where the packing just copies the
  // indices into rows.
  const int per_byte = 8 / depth;
  for (int y = 0; y < height; ++y) {
    // Rounds up to whole bytes and starts them at zero, as the pixels are merged in by OR below.
    rows[y].assign((width + per_byte - 1) / per_byte, 0);
    for (int x = 0; x < width; ++x) {
      // The leftmost pixel takes the highest bits: at depth 2, pixel 0 is shifted by 6, pixel 1 by
      // 4 and pixel 3 by 0. An index must be below 2 to the power of depth, or it would spill into
      // its neighbour's bits.
      rows[y][x / per_byte] |=
          static_cast<uint8_t>(indices[size_t(y) * width + x] << (8 - depth * (x % per_byte + 1)));
    }
  }
  return rows;
}

// Noise of many colours in true colour, three bytes a pixel.
std::vector<uint8_t> Noise(int width, int height, int components) {
  std::vector<uint8_t> bytes(size_t(width) * height * components);
  // A fixed seed makes the bytes the same on every run, so a failure can be repeated and two calls
  // with the same arguments give the same picture.
  uint32_t seed = 12345;
  for (size_t i = 0; i < bytes.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    // Takes the upper half of the generator's state, as its low bits repeat quickly, and adds a
    // slow ramp over the columns. The sum wraps modulo 256 in the cast.
    bytes[i] = static_cast<uint8_t>((seed >> 16) / 2 + (i / components % width) / 8);
  }
  return bytes;
}

// Four colours far apart, so that a wrong index shows as a plainly wrong colour even where a test
// allows a tolerance.
const std::vector<Rgb> kFour = {{255, 0, 0}, {0, 200, 0}, {10, 20, 250}, {255, 255, 255}};
const std::vector<Rgb> kTwo = {{0, 0, 0}, {255, 255, 255}};

// ---- what was written ----

struct Gif {
  // A GIF as giflib reads it back. table is the size of the global table, 0 without one. indices
  // is filled just when the first image has the size of the screen, so check its size before using
  // At(), which does no bounds check.
  std::string version;
  int width = 0, height = 0, table = 0, images = 0, extensions = 0;
  std::vector<Rgb> colours;
  std::vector<uint8_t> indices;
  Rgb At(int x, int y) const { return colours[indices[size_t(y) * width + x]]; }
};

Gif ReadGif(const std::string& path) {
  Gif result;
  // The signature is taken from the raw bytes, so that a file marked GIF89a shows up even if it
  // uses nothing of that version.
  result.version = ReadAll(path).substr(0, 6);
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  // ADD_FAILURE marks the test as failed but lets it go on with an empty result; the callers'
  // checks on indices.size() then keep them from reading pixels that are not there.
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
    // giflib files the extensions found before an image under that image and those after the last
    // one under the file, so both counts are added.
    result.extensions += image.ExtensionBlockCount;
    // An image smaller than the screen leaves indices empty, and that is what makes the size check
    // in the tests mean one image filling the screen.
    if (image.ImageDesc.Width == result.width && image.ImageDesc.Height == result.height) {
      result.indices.assign(image.RasterBits,
                            image.RasterBits + size_t(result.width) * result.height);
    }
  }
  DGifCloseFile(gif, &error);
  return result;
}

bool Near(const Rgb& a, const Rgb& b, int tolerance) {
  // The bytes are widened to int before subtracting, so a difference may be negative and abs is
  // needed.
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

// The converter, piped, on NAME.gif with interpolation: its exit status, and whether it left
// a whole picture pair.
bool ConverterTakes(const std::string& name, std::string* why) {
  // The answers are given one to a line. The name goes in without .gif, since the converter adds
  // the extension itself.
  ToolRun run = Shell("printf ' \\n" + name + "\\nout\\ni\\n' | " + Quote(MODE13_BINARY));
  std::error_code ec;
  // 64,007 bytes are a 7-byte header and 320 x 200 pixels; 775 are the same size of header and 256
  // entries of three bytes. A missing file gives an error size, which equals neither.
  const bool pair = fs::file_size("out.BLD", ec) == 64007 && fs::file_size("out.PLT", ec) == 775;
  *why = "exit " + std::to_string(run.status) + ", stderr: " + run.err;
  // The work file is removed under both spellings along with the pair, so that a later run in this
  // directory meets no old output and no question about reusing it.
  for (const char* file : {"out.BLD", "out.PLT", "TEMP.RAW", "temp.raw"}) fs::remove(file, ec);
  return run.status == 0 && pair;
}

// One row of the conversion table: how to make the input, the options, and what the GIF must be.
// Empty indices or colours and a null check mean that nothing is asked beyond what the loop checks
// in every case.
struct Case {
  const char* what;
  std::function<void(const std::string&)> make;  // writes the input file
  const char* input;
  const char* options;
  // The size of the GIF that is written, which differs from the input's where it is padded,
  // cropped or scaled.
  int width, height;
  // The indices the GIF must hold exactly (with the first colours), when the input is indexed.
  std::vector<uint8_t> indices;
  std::vector<Rgb> colours;
  // Checks a decoded GIF further, when given.
  std::function<void(const Gif&)> check;
};

TEST(Huewiden, EveryKindOfPictureBecomesAGif87aTheConverterTakes) {
  // Both patterns are captured by reference in the cases below, so they have to outlive the loop
  // that calls them.
  const std::vector<uint8_t> four = Pattern(64, 48, 4), two = Pattern(64, 48, 2);
  const std::vector<Case> cases = {
      {"PNG, palette of four at 2 bits",
       [&](const std::string& p) {
         WritePng(p, 64, 48, PNG_COLOR_TYPE_PALETTE, 2, false, PackRows(four, 64, 48, 2), kFour);
       },
       "pal.png", "", 64, 48, four, kFour, nullptr},
      {"PNG, palette with a transparent entry: its colour becomes the background",
       [&](const std::string& p) {
         // Entry 1 gets alpha 0. With a white background that entry turns white in the expected
         // table, while the indices stay as they were, so white then stands in the table twice, at
         // 1 and at 3.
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
             // x = 8 gives 8,192, or 0x2000, whose high byte is 32: the grey expected after
             // reduction to 8 bits. The right half is fully clear, so its grey must not show
             // through.
             const uint16_t grey = static_cast<uint16_t>(x * 1024), alpha = x < 32 ? 0xFFFF : 0;
             // PNG stores 16-bit samples with the high byte first.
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
         // (8, 5) lies in the opaque half and (40, 5) in the clear one, where the white background
         // must appear exactly.
         EXPECT_TRUE(Near(gif.At(8, 5), {32, 32, 32}, 0));
         EXPECT_TRUE(Near(gif.At(40, 5), {255, 255, 255}, 0));
       }},
      {"PNG, true colour of many colours: reduced to 256",
       [&](const std::string& p) {
         std::vector<uint8_t> noise = Noise(160, 120, 3);
         std::vector<std::vector<uint8_t>> rows(120);
         // 480 is 160 pixels of three bytes.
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
         // 160 columns at 4:3 need 120 rows. The picture has 90, so 30 rows of border are shared
         // out as 15 above and 15 below.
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
         // Pixel (0, 0) of the pattern has index 0, the first colour of the palette, and lands in
         // row 15, just under the upper border.
         EXPECT_TRUE(Near(gif.At(0, 15), {200, 100, 50}, 0)) << "picture from row 15";
       }},
      {"PNG, 16:9 cropped with --fill",
       [&](const std::string& p) {
         // --fill keeps the 90 rows and cuts the width to 90 x 4 / 3 = 120 columns.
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
         // --stretch leaves the pixels as they are, with neither border nor crop, so the GIF has
         // the size of the input.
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
         // 2,400 x 1,800 is 4:3 already, so there is no border: the width comes down to 2,048 and
         // the height with it, 1,800 x 2,048 / 2,400 = 1,536.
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
         // The edge between the two greys moves from column 1,200 to 1,024. The points checked lie
         // far from it on either side, so blending at the edge does not reach them; the tolerance
         // is for the scaling and the choice of colours.
         EXPECT_TRUE(Near(gif.At(100, 700), {40, 40, 40}, 4));
         EXPECT_TRUE(Near(gif.At(1900, 700), {220, 220, 220}, 4));
       }},
      {"--size gives the size exactly",
       [&](const std::string& p) {
         // 320 x 200 is not 4:3, so this also shows that --size wins over the default padding.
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
         // One flat colour, so that the lossy coding leaves only small rounding errors, which the
         // tolerance of 3 below takes in.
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
         // Inverted inks: 255 means none and 0 means full. No cyan, full magenta, full yellow and
         // no black make red; read without the inversion, the pixel would not be red.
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
         // The stored table has two entries, and the loop's check for 256 shows that it was
         // widened. The indices and the first two colours must survive that.
         WriteGif(p, false, 64, 48, kTwo, {{0, 0, 64, 48, two}});
       },
       "logo.gif", "", 64, 48, two, kTwo, nullptr},
      {"GIF89a animation: the first frame, its transparent index as the background",
       [&](const std::string& p) {
         std::vector<uint8_t> first = four;
         // This pixel had index 0; it now has 2, which is also the frame's transparent index
         // below.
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
         // (10, 10) lies inside the second frame's box, which covers 8 to 23 both ways and is
         // filled with white. The pattern has index 0 there, red, so white would mean that the
         // wrong frame had been drawn.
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
         // (10, 10) is covered by the second frame and must be its white; (40, 40) is outside it
         // and must still show the first frame's index (13 + 20) % 4 = 1, green.
         EXPECT_TRUE(Near(gif.At(10, 10), kFour[3], 0));
         EXPECT_TRUE(Near(gif.At(40, 40), kFour[four[40 * 64 + 40]], 0));
       }},
      {"BMP, 8-bit palette", [&](const std::string& p) { WriteBmp(p, 64, 48, kFour, four); },
       "pic.bmp", "", 64, 48, four, kFour, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh directory for each case. Fixtures, outputs and the converter's files are all named
    // relative to it, so no case sees another's.
    TempDir dir;
    c.make(c.input);
    ToolRun run = Huewiden(std::string(c.options) + " " + c.input + " -o new.gif");
    ASSERT_EQ(run.status, 0) << run.err;
    // A successful run says nothing, not even a warning.
    EXPECT_EQ(run.err, "");
    Gif gif = ReadGif("new.gif");
    EXPECT_EQ(gif.version, "GIF87a");
    EXPECT_EQ(gif.table, 256);
    EXPECT_EQ(gif.images, 1);
    EXPECT_EQ(gif.extensions, 0);
    EXPECT_EQ(gif.width, c.width);
    EXPECT_EQ(gif.height, c.height);
    // An assertion, as the checks that follow read pixels by position and need them all to be
    // there.
    ASSERT_EQ(gif.indices.size(), size_t(c.width) * c.height) << "one image filling the screen";
    if (!c.indices.empty()) {
      EXPECT_EQ(gif.indices, c.indices);
    }
    for (size_t i = 0; i < c.colours.size(); ++i) {
      EXPECT_TRUE(Near(gif.colours[i], c.colours[i], 0)) << "entry " << i;
    }
    if (c.check) c.check(gif);
    std::string why;
    // The last step joins the two programs: whatever the input was, the converter itself must
    // accept the GIF and save a whole pair.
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
    // Diagonal stripes three pixels wide, narrow enough that many of the blocks averaged for the
    // 320 x 200 picture hold both colours.
    for (int x = 0; x < 640; ++x)
      stripes[size_t(y) * 640 + x] = static_cast<uint8_t>((x + y) / 3 % 2);
  }
  WriteGif("logo.gif", false, 640, 480, kTwo, {{0, 0, 640, 480, stripes}});
  ASSERT_EQ(Huewiden("logo.gif").status, 0);
  // The input is itself logo.gif, so the output gets another name. The added greys must not have
  // changed a single index.
  EXPECT_EQ(ReadGif("LOGO~1.gif").indices, stripes);
  // Here the method is c, colour averaging, which asks one more question, answered with y.
  ToolRun run = Shell("printf ' \\nLOGO~1\\nout\\nc\\ny\\n' | " + Quote(MODE13_BINARY));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string picture = ReadAll("out.BLD"), palette = ReadAll("out.PLT");
  ASSERT_EQ(picture.size(), 64007u);
  ASSERT_EQ(palette.size(), 775u);
  std::set<int> greys;
  // Starts at 7 to skip the picture's header; each byte after it is an index into the palette
  // file, whose entries start after a header of the same size.
  for (size_t i = 7; i < picture.size(); ++i) {
    // One component is enough, as red, green and blue are equal in a grey.
    const int grey = palette[7 + 3 * static_cast<uint8_t>(picture[i])] & 63;
    greys.insert(grey);
  }
  // Two values would mean that every average had snapped back to black or white; at least two
  // mixes must appear between them.
  EXPECT_GE(greys.size(), 4u) << "black, white and mixes between them";
  EXPECT_TRUE(greys.count(0) && greys.count(63));
}

// A PNG chunk: its length, type, data and CRC.
std::string PngChunk(const char* type, const std::string& data) {
  std::string bytes;
  // Big-endian, and counting the data alone, not the type or the CRC.
  for (int shift : {24, 16, 8, 0}) bytes += static_cast<char>(data.size() >> shift);
  std::string body = std::string(type, 4) + data;
  bytes += body;
  // The CRC covers the type and the data but not the length. It has to be right, or the reader
  // would refuse the file for its CRC before reaching what a test is after.
  const uLong crc =
      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  for (int shift : {24, 16, 8, 0}) bytes += static_cast<char>(crc >> shift);
  return bytes;
}

// A PNG of one row of black declaring a size of width x height.
std::string PngDeclaring(uint32_t width, uint32_t height) {
  std::string header;
  for (uint32_t v : {width, height}) {
    for (int shift : {24, 16, 8, 0}) header += static_cast<char>(v >> shift);
  }
  // The header data comes to 13 bytes: four each for width and height, then depth 8, colour type 0
  // and three zero bytes for compression, filter and interlace.
  header += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit grey
  // A stored row begins with one filter byte, here 0 for none, followed by a grey byte for each
  // column.
  std::string row(1 + width, '\0');
  std::vector<Bytef> packed(compressBound(static_cast<uLong>(row.size())));
  uLongf size = packed.size();
  // compress() replaces size, the room available on the way in, with the length really used; only
  // that much of the buffer goes into the chunk.
  compress(packed.data(), &size, reinterpret_cast<const Bytef*>(row.data()), row.size());
  return "\x89PNG\r\n\x1a\n" + PngChunk("IHDR", header) +
         PngChunk("IDAT", std::string(packed.begin(), packed.begin() + size)) +
         PngChunk("IEND", "");
}

// A BMP put together field by field, for the forms SDL2 does not write (1- and 4-bit,
// run-length, top-down, bit masks, the OS/2 header) and for damaged ones. pixels are the
// stored rows as they are, padding included; pixels_at < 0 puts them right after the
// header, the masks and the palette.
struct BmpForm {
  // The header's size, which also picks its layout: 12 is the OS/2 form with 16-bit sizes and
  // 3-byte colours, and other values get the fields of the 40-byte form.
  uint32_t header = 40;
  // A negative height marks rows stored top-down.
  int32_t width = 0, height = 0;
  uint16_t bits = 8;
  uint32_t compression = 0;
  std::vector<Rgb> palette;
  // Raw bytes placed between the header and the palette, for compression 3, where they say which
  // bits hold each colour.
  std::string masks;
  std::string pixels;
  int64_t pixels_at = -1;
};

std::string BmpBytes(const BmpForm& form) {
  std::string info;
  // Appends the low bytes of v, lowest first. A negative width or height cast to unsigned keeps
  // its two's complement bytes this way.
  auto little = [&info](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) info += static_cast<char>(v >> (8 * i));
  };
  little(form.header, 4);
  if (form.header == 12) {
    little(static_cast<uint32_t>(form.width), 2), little(static_cast<uint32_t>(form.height), 2);
    little(1, 2), little(form.bits, 2);
  } else {
    little(static_cast<uint32_t>(form.width), 4), little(static_cast<uint32_t>(form.height), 4);
    little(1, 2), little(form.bits, 2), little(form.compression, 4);
    little(static_cast<uint32_t>(form.pixels.size()), 4), little(2835, 4), little(2835, 4);
    little(static_cast<uint32_t>(form.palette.size()), 4), little(0, 4);
    // Pads a header declared longer than 40 bytes with zeros and never shortens one: a declared
    // size of 16 still comes with the 40 bytes of fields.
    info.resize(std::max<size_t>(info.size(), form.header), '\0');
  }
  info += form.masks;
  for (const Rgb& c : form.palette) {
    // Colours are stored blue first, with a fourth byte of zero except after the OS/2 header.
    info += {static_cast<char>(c.b), static_cast<char>(c.g), static_cast<char>(c.r)};
    if (form.header != 12) info += '\0';
  }
  // 14 is the size of the file header in front of info. With a 40-byte header and four colours the
  // pixels start at 14 + 40 + 16 = 70.
  const auto at = static_cast<uint32_t>(form.pixels_at < 0 ? 14 + info.size() : form.pixels_at);
  std::string file = "BM";
  // The whole file's size, four reserved bytes of zero, and where the pixels start.
  for (uint32_t v : {uint32_t(14 + info.size() + form.pixels.size()), 0u, at}) {
    for (int i = 0; i < 4; ++i) file += static_cast<char>(v >> (8 * i));
  }
  return file + info + form.pixels;
}

TEST(Huewiden, DamagedInputIsRefusedInOneLineAndLeavesNoFile) {
  struct Bad {
    const char* what;
    const char* input;
    std::function<void(const std::string&)> make;
    const char* says;  // part of the message after the file's name
  };
  // Wraps a fixture so that just the first part of its file is kept. The bytes are read in full
  // before the same path is opened for writing, which empties it.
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
             // Noise hardly compresses, so the pixel data makes up nearly the whole file and half
             // of it ends inside the rows, not in a header.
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
      // Found by fuzzing: libjpeg's error jumped over the row buffer, which leaked.
      {"JPEG failing in its rows", "scan.jpg",
       [](const std::string& p) {
         fs::copy_file(fs::path(MODE13_TEST_DATA) / "huewiden" / "second-scan.jpg", p);
       },
       "damaged JPEG: Didn't expect more than one scan"},
      // Found by fuzzing: 244 bytes declaring 10,240 x 20,937 decoded grey rows to 333 MB.
      {"JPEG declaring more than its bytes hold", "tall.jpg",
       [](const std::string& p) {
         fs::copy_file(fs::path(MODE13_TEST_DATA) / "huewiden" / "tall.jpg", p);
       },
       "the JPEG declares 10240 x 20937 pixels, more than its 244 bytes can hold"},
      // Found by fuzzing: 25 bytes whose cut header still held 62,976 x 9,728 made SDL2's
      // loader take 612 MB.
      {"BMP header cut short", "head.bmp",
       [](const std::string& p) {
         // The length is given because the bytes contain zeros, at which the literal would
         // otherwise end.
         std::ofstream(p, std::ios::binary) << std::string(
             "BM\x98\x09\0\0\0\0\x05\0\x40\0\x01\0\x0c\0\0\0\0\xf6\0\x26\xeb\x88\x01", 25);
       },
       "damaged BMP: its header is cut short"},
      {"BMP holding a JPEG", "jpeg.bmp",
       [](const std::string& p) {
         std::ofstream(p, std::ios::binary)
             << BmpBytes({40, 8, 8, 24, 4, {}, "", std::string("\xff\xd8\xff\xe0", 4)});
       },
       "a BMP compressed by method 4 is not read"},
      {"BMP header of a size no BMP has", "head16.bmp",
       [](const std::string& p) {
         std::ofstream(p, std::ios::binary) << BmpBytes({16, 4, 4, 8, 0, kFour, "", "0123"});
       },
       "a BMP header of 16 bytes"},
      // The loader reads run-length rows bottom-up whatever the header says.
      {"top-down run-length BMP", "rle.bmp",
       [](const std::string& p) {
         // The height of -2 asks for top-down rows. The data itself is sound: a run of four of
         // index 0, end of line, a run of four of index 1, end of picture.
         std::ofstream(p, std::ios::binary) << BmpBytes(
             {40, 4, -2, 8, 1, kFour, "", std::string("\x04\x00\x00\x00\x04\x01\x00\x01", 8)});
       },
       "run-length coded picture with its rows top-down"},
      {"BMP whose rows start past its end", "far.bmp",
       [](const std::string& p) {
         // All 16 pixels are there and just their declared place is wrong: the file has 14 + 40 +
         // 16 + 16 = 86 bytes, far short of 4,096.
         BmpForm form{40, 4, 4, 8, 0, kFour, "", std::string(16, '\1')};
         form.pixels_at = 4096;
         std::ofstream(p, std::ios::binary) << BmpBytes(form);
       },
       "the BMP declares 4 x 4 pixels, more than its"},
      {"truncated GIF", "cut.gif",
       cut(
           [](const std::string& p) {
             WriteGif(p, true, 200, 200, kFour, {{0, 0, 200, 200, Pattern(200, 200, 4)}});
           },
           0.5),
       "damaged GIF"},
      {"truncated BMP", "cut.bmp",
       cut([](const std::string& p) { WriteBmp(p, 200, 200, kFour, Pattern(200, 200, 4)); }, 0.5),
       "the BMP declares 200 x 200 pixels, more than its"},
      {"PNG bomb: a huge declared size", "bomb.png",
       [](const std::string& p) {
         std::ofstream(p, std::ios::binary) << PngDeclaring(100000, 100000);
       },
       "declares 100000 x 100000 pixels, more than"},
      {"GIF declaring the largest screen", "bomb.gif",
       [](const std::string& p) {
         // 65,535 is the most a GIF's 16-bit size fields can say; the single image in the file is
         // one pixel.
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
    // Finding the prefix at position 0 means that the message starts with the program's name and
    // the file's.
    EXPECT_EQ(run.err.rfind("huewiden: " + std::string(c.input) + ": ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // Exactly one newline, so a library's own message cannot have slipped out beside the tool's.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // Looks at whatever is in the directory, so a temporary file under an unexpected name is
    // noticed too. For the missing input the directory is simply empty.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      EXPECT_EQ(entry.path().filename(), c.input) << "left behind";
    }
  }
}

// The stored forms SDL2's loader reads beside the 8-bit one it writes, each made by hand and
// read back pixel for pixel: rows bottom-up or top-down, padded to 4 bytes (the last row's
// padding left out, as some writers do), run-length coding with a run, an escape and an
// absolute stretch, bit masks, and the OS/2 header with its 3-byte colours.
TEST(Huewiden, BmpFormsAreReadAsStored) {
  const std::vector<Rgb> two = {{200, 30, 30}, {20, 40, 220}};
  // In the 4-bit case the bytes 04 01 are a run of four that alternates the two halves of 01,
  // giving 0 1 0 1; 02 00 adds two zeros. The bytes 00 06 then announce six pixels stored as they
  // are, 22 22 11, with a zero byte to make their length even.
  const std::vector<Rgb> three = {{0, 0, 0}, {250, 250, 0}, {0, 120, 240}};
  // The pixels of the 24-bit case in reading order. They are stored blue first, so the bytes 1e 14
  // 0a are {10, 20, 30}.
  const std::vector<Rgb> six = {{255, 0, 0},     {0, 255, 0}, {0, 0, 255},
                                {255, 255, 255}, {0, 0, 0},   {10, 20, 30}};
  // The OS/2 header written here has no field for the number of colours, so an 8-bit picture
  // carries a full table of 256; the grey entries fill the part that no pixel uses.
  std::vector<Rgb> os2(256, {90, 90, 90});
  std::copy(three.begin(), three.end(), os2.begin());
  struct Form {
    const char* what;
    BmpForm form;
    int width, height;
    std::vector<uint8_t> indices;  // an indexed picture: its indices, kept, and palette
    std::vector<Rgb> palette;
    std::vector<Rgb> colours;  // a true-colour one: each pixel's colour
  };
  // Expected pixels are listed from the top row, while bottom-up files store the bottom row first.
  // In the 1-bit case ff 80 is the bottom row of nine ones, 55 00 the middle row and 80 80 the top
  // one: 1, seven zeros, 1. Nine pixels take two bytes, padded to four except in the last stored
  // row.
  const std::vector<Form> cases = {
      {"1-bit, bottom-up, the last row unpadded",
       {40, 9, 3, 1, 0, two, "", std::string("\xff\x80\0\0\x55\x00\0\0\x80\x80", 10)},
       9,
       3,
       {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1},
       two,
       {}},
      {"4-bit run-length",
       {40, 6, 2, 4, 2, three, "",
        std::string("\x04\x01\x02\x00\x00\x00\x00\x06\x22\x22\x11\x00\x00\x01", 14)},
       6,
       2,
       {2, 2, 2, 2, 1, 1, 0, 1, 0, 1, 0, 0},
       three,
       {}},
      {"8-bit, OS/2 header",
       {12, 2, 2, 8, 0, os2, "", std::string("\x02\x00\0\0\x01\x02\0\0", 8)},
       2,
       2,
       {1, 2, 2, 0},
       three,
       {}},
      {"24-bit, top-down",
       {40,
        3,
        -2,
        24,
        0,
        {},
        "",
        std::string("\0\0\xff\0\xff\0\xff\0\0\0\0\0"
                    "\xff\xff\xff\0\0\0\x1e\x14\x0a\0\0\0",
                    24)},
       3,
       2,
       {},
       {},
       six},
      {"16-bit, 5-6-5 bit masks",
       {40,
        3,
        2,
        16,
        3,
        {},
        std::string("\x00\xf8\0\0\xe0\x07\0\0\x1f\x00\0\0", 12),
        std::string("\xff\xff\0\0\0\0\0\0\x00\xf8\xe0\x07\x1f\x00\0\0", 16)},
       3,
       2,
       {},
       {},
       {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}, {0, 0, 0}}},
  };
  for (const Form& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::ofstream("in.bmp", std::ios::binary) << BmpBytes(c.form);
    // Without --stretch, shapes such as 9 x 3 would be padded to 4:3 and the pixels would not line
    // up with the expected ones.
    ToolRun run = Huewiden("--stretch in.bmp -o out.gif");
    ASSERT_EQ(run.status, 0) << run.err;
    Gif gif = ReadGif("out.gif");
    ASSERT_EQ(gif.width, c.width);
    ASSERT_EQ(gif.height, c.height);
    ASSERT_EQ(gif.indices.size(), size_t(c.width) * size_t(c.height));
    if (!c.indices.empty()) {
      EXPECT_EQ(gif.indices, c.indices);
      for (size_t i = 0; i < c.palette.size(); ++i) {
        EXPECT_TRUE(Near(gif.colours[i], c.palette[i], 0)) << "entry " << i;
      }
    }
    // SDL2 widens 6-bit green to 8 bits as 63 -> 254.
    for (size_t i = 0; i < c.colours.size(); ++i) {
      // i runs in reading order, so the remainder and the quotient by the width are the column and
      // the row. The tolerance of 1 takes in that 254.
      EXPECT_TRUE(Near(gif.At(int(i) % c.width, int(i) / c.width), c.colours[i], 1))
          << "pixel " << i;
    }
  }
}

TEST(Huewiden, NamesItsOutputBesideTheInputAndReplacesNothingUnlessForced) {
  TempDir dir;
  fs::create_directory("pics");
  // Two colours here, so that the size of its table, 2 or 256, tells later whether this file is
  // still the original.
  WriteGif("pics/logo.gif", false, 64, 48, kTwo, {{0, 0, 64, 48, Pattern(64, 48, 2)}});
  WritePng("pics/logo.png", 64, 48, PNG_COLOR_TYPE_PALETTE, 2, false,
           PackRows(Pattern(64, 48, 4), 64, 48, 2), kFour);
  ASSERT_EQ(Huewiden("pics/logo.gif").status, 0);
  // The default name would be logo.gif, the input itself, so the tool picks a short numbered name
  // instead.
  EXPECT_EQ(ReadGif("pics/LOGO~1.gif").table, 256) << "a GIF's own name is not taken";
  // A PNG gets logo.gif by default, which is taken by another picture: the run is refused, not
  // renamed.
  ASSERT_EQ(Huewiden("pics/logo.png").status, 1) << "pics/logo.gif exists";
  EXPECT_EQ(ReadGif("pics/logo.gif").table, 2) << "and is left as it was";
  ASSERT_EQ(Huewiden("--force pics/logo.png").status, 0);
  EXPECT_EQ(ReadGif("pics/logo.gif").table, 256);
  // The two inputs and LOGO~1.gif; the forced run replaced logo.gif and so added nothing.
  EXPECT_EQ(std::distance(fs::directory_iterator("pics"), fs::directory_iterator{}), 3)
      << "no temporary file left";
}

TEST(Huewiden, CommandLine) {
  TempDir dir;
  ToolRun help = Huewiden("--help");
  EXPECT_EQ(help.status, 0);
  // Shell() keeps just the standard error, so the version goes through a file and is copied there.
  ToolRun version = Huewiden("--version >v.txt; cat v.txt >&2");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.err.rfind("huewiden (mode13) ", 0), 0u) << version.err;
  // Output() captures standard output, where the help text goes.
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
  // a.png and p.gpl do not exist here, so 64, and not the 1 of an input that cannot be read, shows
  // that the options are judged before a file is opened. 0-16 asks for 17 entries where vga has
  // 16, and --pal begins both --palette and --palette-out.
  for (const Wrong& w : std::vector<Wrong>{{"", "no INPUT"},
                                           {"-o x.gif a.png b.png", "-o names one GIF"},
                                           {"--palette-out x.gpl a.png b.png", "--shared"},
                                           {"--palette-out x.txt a.png", ".plt, .gpl"},
                                           {"--keep 0-16=vga a.png", "vga has the 16"},
                                           {"--keep 3 a.png", "RANGE=SOURCE"},
                                           {"--palette p.gpl --keep 0=vga a.png", "--keep"},
                                           {"--transparent 256 a.png", "0 to 255"},
                                           {"--dither=ordered a.png", "bayer8"},
                                           {"--pal x.gpl a.png", "'--pal' is ambiguous"},
                                           {"--shared=yes a.png", "takes no value"},
                                           {"--colors 16 a.png", "from 32 to 256"},
                                           {"--size 4000x300 a.png", "W from 1 to 2048"},
                                           {"--background pink a.png", "#RRGGBB"},
                                           {"--frame 0 a.png", "frame number"},
                                           {"--sparkle a.png", "unknown option '--sparkle'"}}) {
    ToolRun run = Huewiden(w.arguments);
    EXPECT_EQ(run.status, 64) << w.arguments;
    EXPECT_NE(run.err.find(w.says), std::string::npos) << w.arguments << ": " << run.err;
    EXPECT_NE(run.err.find("Try 'huewiden --help'"), std::string::npos) << run.err;
  }
}

// ---- palettes for games: one table for many pictures, given, kept and reserved entries ----

// The converter in batch on NAME.gif by interpolation: its .PLT, or "" when it made none.
std::string ConverterPalette(const std::string& name) {
  // Batch mode names the pair after the GIF, so the palette is NAME.PLT and no answers need to be
  // typed.
  ToolRun run = Shell(Quote(MODE13_BINARY) + " --batch -m i " + Quote(name));
  EXPECT_EQ(run.status, 0) << name << ": " << run.err;
  std::error_code ec;
  const std::string palette = ReadAll(name + ".PLT");
  // Removes the pair once the palette is in memory, leaving the GIFs alone in the directory.
  for (const char* extension : {".BLD", ".PLT"}) fs::remove(name + extension, ec);
  return palette;
}

// A .PLT of 6-bit entries, with the converter's own header.
std::string Plt(const std::vector<Rgb>& six) {
  // The length 7 is given because the header contains zero bytes.
  std::string bytes("\xFD\x0C\x4F\x04\x00\x00\x03", 7);
  for (size_t i = 0; i < 256; ++i) {
    // A shorter list is filled up with black, so the result has 7 + 256 x 3 = 775 bytes whatever
    // it was given.
    const Rgb c = i < six.size() ? six[i] : Rgb{0, 0, 0};
    bytes += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
  }
  return bytes;
}

// Widens six bits to eight by repeating the top two at the bottom: 63 becomes 252 + 3 = 255 and 42
// becomes 168 + 2 = 170. Dropping the two low bits gives the six-bit value back, so a palette can
// go through 8-bit formats without loss.
uint8_t Wide(uint8_t six) {
  return static_cast<uint8_t>(six << 2 | six >> 4);
}

// 256 distinct 6-bit colours, in no order a quantizer would choose.
std::vector<Rgb> GamePalette() {
  std::vector<Rgb> six;
  for (int i = 0; i < 256; ++i) {
    // Red repeats after 64 entries, and i / 64 in green then keeps them apart: entry 0 is {0, 0,
    // 5} and entry 64 is {0, 1, 5}.
    six.push_back({uint8_t(i % 64), uint8_t((i * 7 + i / 64) % 64), uint8_t((i * 13 + 5) % 64)});
  }
  return six;
}

// Three pictures of one game: a title in true colour, a level as a JPEG, a sprite sheet as
// an indexed GIF.
void WriteGame() {
  std::vector<uint8_t> title = Noise(160, 120, 3);
  std::vector<std::vector<uint8_t>> rows(120);
  for (int y = 0; y < 120; ++y)
    rows[y].assign(&title[size_t(y) * 480], &title[size_t(y) * 480] + 480);
  WritePng("title.png", 160, 120, PNG_COLOR_TYPE_RGB, 8, false, rows);
  WriteJpeg("level.jpg", 96, 72, JCS_RGB, 3, false, Noise(96, 72, 3));
  WriteGif("sprite.gif", false, 64, 48, kFour, {{0, 0, 64, 48, Pattern(64, 48, 4)}});
}

// The 6-bit entries of a .PLT.
std::vector<Rgb> Entries(const std::string& plt) {
  std::vector<Rgb> entries;
  // Starts after the 7-byte header and takes whole triples only, so an empty or cut string gives
  // fewer entries and no read past its end.
  for (size_t i = 7; i + 2 < plt.size(); i += 3) {
    entries.push_back({uint8_t(plt[i]), uint8_t(plt[i + 1]), uint8_t(plt[i + 2])});
  }
  return entries;
}

TEST(HuewidenPalettes, PicturesOnOneTableGiveTheConverterOnePltByteForByte) {
  // The sixteen colours in six-bit values, with 42 and 21 as two thirds and one third of 63. Entry
  // 6 is brown, {42, 21, 0}, where the regular pattern would give {42, 42, 0}.
  const std::vector<Rgb> vga = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  const std::vector<Rgb> game = GamePalette();
  struct TableCase {
    const char* what;
    const char* options;
    std::function<void(const std::vector<Rgb>& entries)> check;  // of the one .PLT
  };
  const std::vector<TableCase> cases = {
      {"--shared chooses one table", "--shared", nullptr},
      {"--palette: the given .PLT exactly, in its order", "--palette game.PLT",
       [&](const std::vector<Rgb>& entries) { EXPECT_EQ(Plt(entries), Plt(game)); }},
      {"--keep 0-15=vga: the VGA's text colours first", "--shared --keep 0-15=vga",
       [&](const std::vector<Rgb>& entries) {
         for (size_t i = 0; i < 16; ++i) EXPECT_EQ(entries[i], vga[i]) << "entry " << i;
       }},
      {"--keep 0-31=game.PLT: its first 32 entries", "--shared --keep 0-31=game.PLT",
       [&](const std::vector<Rgb>& entries) {
         for (size_t i = 0; i < 32; ++i) EXPECT_EQ(entries[i], game[i]) << "entry " << i;
       }},
      {"kept entries at the end and a transparent one after them",
       "--shared --keep 240-243=game.PLT --keep 9=vga --transparent 255",
       [&](const std::vector<Rgb>& entries) {
         // A kept range takes the entries of the same numbers from its source: 240 to 243 come
         // from game.PLT's own 240 to 243, not from its first four.
         for (size_t i = 240; i < 244; ++i) EXPECT_EQ(entries[i], game[i]) << "entry " << i;
         EXPECT_EQ(entries[9], vga[9]);
         EXPECT_EQ(entries[255], (Rgb{0, 0, 0})) << "the background, black";
       }},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteGame();
    std::ofstream("game.PLT", std::ios::binary) << Plt(game);
    // Each picture gets its default name, since -o can name just one GIF. sprite.gif is an input
    // already, so its output is SPRITE~1.gif.
    ToolRun run = Huewiden(std::string(c.options) +
                           " title.png level.jpg sprite.gif --palette-out table.plt");
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> plts;
    for (const char* name : {"title", "level", "SPRITE~1"}) plts.push_back(ConverterPalette(name));
    // Checked first, because three empty palettes would also equal one another below.
    ASSERT_EQ(plts[0].size(), 775u);
    EXPECT_EQ(plts[1], plts[0]) << "level.PLT differs from title.PLT";
    EXPECT_EQ(plts[2], plts[0]) << "SPRITE~1.PLT differs from title.PLT";
    EXPECT_EQ(ReadAll("table.plt"), plts[0]) << "--palette-out wrote another table";
    if (c.check) c.check(Entries(plts[0]));
  }
}

TEST(HuewidenPalettes, EveryPaletteFormatGivesTheSamePltBack) {
  TempDir dir;
  WriteGame();
  const std::string game = Plt(GamePalette());
  std::ofstream("game.PLT", std::ios::binary) << game;
  // Each format written from the .PLT, then read back as the palette of another GIF.
  for (const char* format : {"gpl", "pal", "act", "plt"}) {
    SCOPED_TRACE(format);
    const std::string file = std::string("copy.") + format;
    // The extension of the file named by --palette-out decides its format.
    ASSERT_EQ(Huewiden("-f --palette game.PLT title.png -o a.gif --palette-out " + file).status, 0);
    ToolRun run = Huewiden("-f --palette " + file + " title.png -o b.gif --palette-out back.plt");
    ASSERT_EQ(run.status, 0) << run.err;
    // Byte for byte, so neither the order nor a value may change on the way through the 8-bit
    // formats; this rests on the widening being reversible.
    EXPECT_EQ(ReadAll("back.plt"), game);
  }
  // The table of a GIF, and of an indexed PNG holding the palette widened.
  std::vector<Rgb> wide;
  for (const Rgb& c : GamePalette()) wide.push_back({Wide(c.r), Wide(c.g), Wide(c.b)});
  // A picture of more than a MiB, as a sprite sheet used for its table would be.
  std::vector<uint8_t> noise = Noise(1200, 1000, 1);
  // The noise serves as indices here, one byte each. It hardly compresses, so 1,200,000 pixels
  // keep the file above a MiB, which the next line makes sure of.
  WritePng("indexed.png", 1200, 1000, PNG_COLOR_TYPE_PALETTE, 8, false,
           PackRows(noise, 1200, 1000, 8), wide);
  ASSERT_GT(fs::file_size("indexed.png"), 1u << 20);
  // a.gif is left from the last turn of the loop above and was written with game.PLT as its table.
  for (const char* source : {"a.gif", "indexed.png"}) {
    SCOPED_TRACE(source);
    ASSERT_EQ(Huewiden("-f --palette " + std::string(source) +
                       " title.png -o c.gif --palette-out back.plt")
                  .status,
              0);
    EXPECT_EQ(ReadAll("back.plt"), game);
  }
}

TEST(HuewidenPalettes, BadPaletteFilesAreRefusedInOneLineAndNothingIsWritten) {
  const std::string good = Plt(GamePalette());
  std::string high = good;
  // Skips the 7-byte header and five entries and lands on the second component: the green of entry
  // 5, one above the highest six-bit value.
  high[7 + 3 * 5 + 1] = 64;
  std::string gpl = "GIMP Palette\nName: x\n#\n";
  // One colour more than a table can hold.
  for (int i = 0; i < 257; ++i) gpl += "1 2 3\n";
  struct Bad {
    const char* what;
    const char* file;
    std::string bytes;
    const char* says;
  };
  const std::vector<Bad> cases = {
      {".PLT cut short", "short.plt", good.substr(0, 774), "774 bytes; the converter's are 775"},
      {".PLT value past 63", "high.plt", high, "entry 5 has green 64, beyond the VGA's 63"},
      {".PLT without its header", "magic.plt", std::string(1, '\0') + good.substr(1),
       "no memory-image header"},
      {"GIMP palette of 257 colours", "many.gpl", gpl, "257 colours, more than 256"},
      {"GIMP value past 255", "big.gpl", "GIMP Palette\n0 0 300\n",
       "line 2 has 300, beyond 0 to 255"},
      {"GIMP palette without its magic", "plain.gpl", "0 0 0\n", "does not begin 'GIMP Palette'"},
      {"JASC palette short of its count", "short.pal", "JASC-PAL\r\n0100\r\n16\r\n0 0 0\r\n",
       "says 16 colours but holds 1"},
      {"JASC palette without its magic", "magic.pal", "PAL\r\n", "does not begin 'JASC-PAL'"},
      {".act of the wrong size", "cut.act", std::string(700, '\0'), "700 bytes; they hold 768"},
      {"not a palette at all", "notes.txt", "hello\n", "not a palette file"},
  };
  for (const Bad& c : cases) {
    // Both options must read the file the same way and refuse it in the same words, even though
    // --keep asks for four entries only.
    for (const std::string& option : {std::string("--palette "), std::string("--keep 0-3=")}) {
      SCOPED_TRACE(std::string(c.what) + " as " + option);
      TempDir dir;
      WriteGif("pic.gif", false, 64, 48, kFour, {{0, 0, 64, 48, Pattern(64, 48, 4)}});
      std::ofstream(c.file, std::ios::binary) << c.bytes;
      ToolRun run = Huewiden(option + c.file + " pic.gif -o out.gif --palette-out out.plt");
      EXPECT_EQ(run.status, 1);
      // The message has to name the palette file, not the picture, which has nothing wrong with
      // it.
      EXPECT_EQ(run.err.rfind("huewiden: " + std::string(c.file) + ": ", 0), 0u) << run.err;
      EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
      EXPECT_FALSE(fs::exists("out.gif") || fs::exists("out.plt")) << "something was written";
    }
  }
}

// An RGBA PNG whose left half is fully transparent and whose right half shows one colour.
void WriteHalfClear(const std::string& path, Rgb colour) {
  std::vector<std::vector<uint8_t>> rows(48);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      // Blue varies by 0 to 2 over the columns, so the opaque half holds three close shades;
      // colour.b must be at most 253 or it would wrap. The clear half carries the same colours
      // under alpha 0.
      rows[y].insert(rows[y].end(),
                     {colour.r, colour.g, uint8_t(colour.b + (x % 3)), uint8_t(x < 32 ? 0 : 255)});
    }
  }
  WritePng(path, 64, 48, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, rows);
}

TEST(HuewidenPalettes, TransparentPixelsTakeTheirEntryAndNoOtherPixelTakesIt) {
  const std::vector<Rgb> game = GamePalette();
  // Entry 7 is {7, 49, 32} in six bits and {28, 199, 130} widened, which the PNG then holds
  // exactly in every third opaque column.
  const Rgb seven = {Wide(game[7].r), Wide(game[7].g), Wide(game[7].b)};
  struct ClearCase {
    const char* what;
    const char* options;
  };
  // The opaque half is entry 7's own colour: it must still go elsewhere.
  for (const ClearCase& c :
       std::vector<ClearCase>{{"a table chosen", "--transparent 7"},
                              {"a given palette", "--transparent 7 --palette game.PLT"},
                              {"kept entries", "--transparent 7 --keep 0-15=vga"}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::ofstream("game.PLT", std::ios::binary) << Plt(game);
    WriteHalfClear("sprite.png", seven);
    ToolRun run = Huewiden(std::string(c.options) + " sprite.png -o sprite.gif");
    ASSERT_EQ(run.status, 0) << run.err;
    const Gif gif = ReadGif("sprite.gif");
    ASSERT_EQ(gif.indices.size(), 64u * 48u);
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 64; ++x) {
        const uint8_t index = gif.indices[size_t(y) * 64 + x];
        if (x < 32) {
          // The left half was written with alpha 0 and must have the reserved entry throughout.
          ASSERT_EQ(index, 7) << "clear pixel " << x << "," << y;
        } else {
          // An exact match in colour is no excuse: an opaque pixel of index 7 would vanish
          // wherever that entry is treated as clear.
          ASSERT_NE(index, 7) << "opaque pixel " << x << "," << y;
        }
      }
    }
  }
}

TEST(HuewidenPalettes, DitheringAveragesToTheColourInLinearLight) {
  TempDir dir;
  // sRGB 188 is half the light of white: on black and white, half the pixels are white.
  std::vector<std::vector<uint8_t>> rows(64, std::vector<uint8_t>(64 * 3, 188));
  WritePng("grey.png", 64, 64, PNG_COLOR_TYPE_RGB, 8, false, rows);
  // White is the second colour listed, hence index 1, which is what the counts below look for.
  std::ofstream("bw.gpl") << "GIMP Palette\n0 0 0 black\n255 255 255 white\n";
  for (const char* kind : {"floyd-steinberg", "atkinson", "bayer4", "bayer8"}) {
    SCOPED_TRACE(kind);
    // -f because each kind writes over the same grey.gif, and --stretch to keep the square picture
    // from being padded to 4:3 with black that would upset the count.
    ToolRun run = Huewiden(std::string("-f --stretch --palette bw.gpl --dither ") + kind +
                           " grey.png -o grey.gif");
    ASSERT_EQ(run.status, 0) << run.err;
    const Gif gif = ReadGif("grey.gif");
    ASSERT_EQ(gif.indices.size(), 64u * 64u);
    // The share of white pixels among 64 x 64 = 4,096.
    const double white = double(std::count(gif.indices.begin(), gif.indices.end(), 1)) / 4096;
    // Atkinson's spreads only three quarters of the error, and so keeps no exact average.
    if (std::string(kind) == "atkinson") {
      EXPECT_GT(white, 0.3);
      EXPECT_LT(white, 0.7);
    } else {
      EXPECT_NEAR(white, 0.5, 0.04);
    }
    if (std::string(kind).rfind("bayer", 0) == 0) {
      // The character after "bayer" is the side of the threshold matrix, 4 or 8.
      const int period = kind[5] - '0';
      for (int y = 0; y + period < 64; ++y) {
        for (int x = 0; x + period < 64; ++x) {
          // On a flat grey, an ordered dither depends on the position within the matrix alone, so
          // a pixel must equal the one a full period further down and right. Error diffusion gives
          // no such pattern, so those kinds are not checked for it.
          ASSERT_EQ(gif.indices[size_t(y) * 64 + x],
                    gif.indices[size_t(y + period) * 64 + x + period]);
        }
      }
    }
  }
  // With no dithering every pixel picks the same nearest entry.
  ASSERT_EQ(Huewiden("-f --stretch --palette bw.gpl --dither none grey.png -o grey.gif").status, 0);
  const Gif flat = ReadGif("grey.gif");
  EXPECT_EQ(std::set<uint8_t>(flat.indices.begin(), flat.indices.end()).size(), 1u)
      << "no dithering: one colour";
}

TEST(Huewiden, VgaNativeArtIsKeptRowForRowUnlessFitIsAsked) {
  struct NativeCase {
    int width, height;
    const char* options;
    // For 320 x 200 with --fit, 4:3 needs 240 rows: 40 of border, 20 of them above. For 320 x 201
    // there are 39, and the odd one goes below, leaving 19 above.
    int out_width, out_height, top;  // where the picture's rows land
  };
  // 320 x 200 and its double and triple are kept although they are not 4:3. One row more, 201, and
  // the picture is padded like any other.
  for (const NativeCase& c : std::vector<NativeCase>{{320, 200, "", 320, 200, 0},
                                                     {640, 400, "", 640, 400, 0},
                                                     {960, 600, "", 960, 600, 0},
                                                     {320, 200, "--fit", 320, 240, 20},
                                                     {320, 201, "", 320, 240, 19}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " " + c.options);
    TempDir dir;
    const std::vector<uint8_t> art = Pattern(c.width, c.height, 4);
    WritePng("art.png", c.width, c.height, PNG_COLOR_TYPE_PALETTE, 8, false,
             PackRows(art, c.width, c.height, 8), kFour);
    ASSERT_EQ(Huewiden(std::string(c.options) + " art.png").status, 0);
    const Gif gif = ReadGif("art.gif");
    ASSERT_EQ(gif.width, c.out_width);
    ASSERT_EQ(gif.height, c.out_height);
    for (int y = 0; y < c.height; ++y) {
      // The widths are equal in these cases, so a source row can be compared directly with the
      // output row that lies top rows further down.
      ASSERT_TRUE(std::equal(art.begin() + y * c.width, art.begin() + (y + 1) * c.width,
                             gif.indices.begin() + size_t(y + c.top) * c.out_width))
          << "row " << y;
    }
  }
}

TEST(Huewiden, DefaultNamesAreOnesTheConverterTakes) {
  struct NameCase {
    std::vector<const char*> inputs;
    std::vector<const char*> present;  // files already in the directory
    std::vector<const char*> outputs;
  };
  // A stem of up to 8 plain characters is kept. Otherwise six characters are kept in capitals and
  // numbered: spaces drop out, + and = become underscores. The number goes past names present in
  // either case, so holida~1.gif and HOLIDA~2.GIF lead to ~3. The last case has two inputs wanting
  // pic.gif, and the second gives way.
  const std::vector<NameCase> cases = {
      {{"holiday.png"}, {}, {"holiday.gif"}},
      {{"holiday-photo.png"}, {}, {"HOLIDA~1.gif"}},
      {{"My Photo 2024.png"}, {}, {"MYPHOT~1.gif"}},
      {{"a+b=c.png"}, {}, {"A_B_C~1.gif"}},
      {{"holiday-photo.png"}, {"holida~1.gif", "HOLIDA~2.GIF"}, {"HOLIDA~3.gif"}},
      {{"logo.gif"}, {}, {"LOGO~1.gif"}},
      {{"pic.png", "pic.bmp"}, {}, {"pic.gif", "PIC~1.gif"}},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.inputs[0]);
    TempDir dir;
    // Creates an empty file: the name alone is what must be avoided.
    for (const char* present : c.present) std::ofstream{present};
    std::string arguments;
    for (const char* input : c.inputs) {
      const std::string name = input;
      if (name.ends_with(".gif")) {
        WriteGif(name, false, 64, 48, kFour, {{0, 0, 64, 48, Pattern(64, 48, 4)}});
      } else if (name.ends_with(".bmp")) {
        WriteBmp(name, 64, 48, kFour, Pattern(64, 48, 4));
      } else {
        WritePng(name, 64, 48, PNG_COLOR_TYPE_PALETTE, 2, false,
                 PackRows(Pattern(64, 48, 4), 64, 48, 2), kFour);
      }
      arguments += " " + Quote(name);
    }
    ToolRun run = Huewiden(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* output : c.outputs) {
      ASSERT_TRUE(fs::exists(output)) << output;
      const std::string name = fs::path(output).stem().string();
      // A full palette shows that the converter could open the GIF under that name and finish.
      EXPECT_EQ(ConverterPalette(name).size(), 775u) << "the converter takes " << name;
    }
  }
}

// Several INPUTs without one table are a queue: a bad one is reported and the rest made.
// With one table for all, a bad one leaves nothing written, as the table would not be the
// one asked for.
TEST(Huewiden, SeveralInputsAQueueUnlessTheyShareOneTable) {
  struct QueueCase {
    const char* options;
    std::vector<const char*> written;
  };
  // For a queue both good pictures are written, including the one after the bad file; --shared and
  // --palette both mean one table for all, so nothing may appear.
  for (const QueueCase& c : std::vector<QueueCase>{
           {"", {"one.gif", "two.gif"}}, {"--shared", {}}, {"--palette one.png", {}}}) {
    SCOPED_TRACE(c.options);
    TempDir dir;
    for (const char* name : {"one.png", "two.png"}) {
      WritePng(name, 64, 48, PNG_COLOR_TYPE_PALETTE, 2, false,
               PackRows(Pattern(64, 48, 4), 64, 48, 2), kFour);
    }
    std::ofstream("bad.png") << "not a picture\n";
    ToolRun run = Huewiden(std::string(c.options) + " one.png bad.png two.png");
    EXPECT_EQ(run.status, 1);
    // The whole of standard error is compared, so the good pictures must add no lines of their
    // own.
    EXPECT_EQ(run.err, "huewiden: bad.png: not a PNG, JPEG, GIF or BMP picture\n");
    for (const char* name : {"one.gif", "two.gif"}) {
      const bool wanted =
          std::find(c.written.begin(), c.written.end(), std::string(name)) != c.written.end();
      EXPECT_EQ(fs::exists(name), wanted) << name;
    }
  }
}

// Files that declare far more than they hold: each is refused before its memory is taken,
// within a few hundred MiB, with one line and no output.
TEST(Huewiden, BombsAreRefusedWithinAFewHundredMiB) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
#endif
  TempDir dir;
  // 8,192 x 8,192 pixels declared and a single row of data.
  std::ofstream("bomb.png", std::ios::binary) << PngDeclaring(8192, 8192);
  // A progressive JPEG of 16 x 16 whose frame header is made to say 16,384 x 16,384.
  std::vector<uint8_t> grey(16 * 16 * 3, 128);
  WriteJpeg("small.jpg", 16, 16, JCS_RGB, 3, true, grey);
  std::string jpeg = ReadAll("small.jpg");
  // FF C2 opens a progressive frame header. A two-byte length and the precision follow, so the
  // height is at offset 5 and the width at offset 7, both high byte first.
  const size_t sof = jpeg.find("\xFF\xC2");
  ASSERT_NE(sof, std::string::npos);
  for (size_t i : {sof + 5, sof + 7}) {
    jpeg[i] = '\x40';
    jpeg[i + 1] = '\x00';
  }
  std::ofstream("bomb.jpg", std::ios::binary) << jpeg;
  // A large screen with one image of a single pixel on it.
  WriteGif("screen.gif", false, 8192, 8192, kTwo, {{0, 0, 1, 1, {1}}});
  // A 4 x 4 screen and a frame of 65,535 x 1,000 whose raster is a few bytes.
  std::string frame("GIF87a\x04\x00\x04\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff", 19);
  // The descriptor's size fields are low byte first: ff ff is 65,535 and e8 03 is 1,000.
  frame += std::string("\x2c\x00\x00\x00\x00\xff\xff\xe8\x03\x00\x02\x02\x4c\x01\x00\x3b", 16);
  std::ofstream("frame.gif", std::ios::binary) << frame;
  // A BMP header of 8,192 x 8,192 at 32 bits and no pixels.
  std::string bmp("BM", 2);
  auto little = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) bmp += static_cast<char>(v >> (8 * i));
  };
  // 54 is the 14-byte file header plus the 40-byte one: both the size of the file and the place
  // where pixels should start, so there are none.
  little(54, 4), little(0, 4), little(54, 4), little(40, 4), little(8192, 4), little(8192, 4);
  little(1, 2), little(32, 2), little(0, 4), little(0, 4), little(0, 4), little(0, 4);
  little(0, 4), little(0, 4);
  std::ofstream("bomb.bmp", std::ios::binary) << bmp;
  // 8-bit run-length coding declared for 32-bit pixels, 8,192 x 8,192 in 557 KB: SDL2's
  // loader took a 32-bit surface for it, and its conversion another, 740 MiB in all.
  std::string row;
  // 32 runs of 255 make 8,160 pixels; the run of 0x20 = 32 added below brings the row to 8,192,
  // and two zero bytes end the line. That is 68 bytes a row.
  for (int run = 0; run < 8192 / 255; ++run) row += "\xff\x07";
  row += std::string("\x20\x07\x00\x00", 4);
  std::string rows;
  for (int y = 0; y < 8192; ++y) rows += row;
  std::ofstream("runs.bmp", std::ios::binary)
      << BmpBytes({40, 8192, 8192, 32, 1, {}, "", rows + std::string("\x00\x01", 2)});
  for (const char* bomb :
       {"bomb.png", "bomb.jpg", "screen.gif", "frame.gif", "bomb.bmp", "runs.bmp"}) {
    SCOPED_TRACE(bomb);
    // The limit is in KiB: 393,216 is 384 MiB of address space. It is set inside Shell()'s
    // parentheses and so holds for this run alone.
    ToolRun run = Shell("ulimit -v 393216; " + Quote(kTool.string()) + " " + bomb + " -o out.gif");
    EXPECT_EQ(run.status, 1);
    // The message must speak of the declared size; running out of memory under the limit would
    // also fail, but in other words.
    EXPECT_NE(run.err.find("declares"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(fs::exists("out.gif"));
  }
}

// Text chunks are skipped unread: libpng would hold each one ahead of the pixels inflated,
// and a hundred of 7.9 MB each come in 800 KB. The picture comes out as it does without
// them, in the memory a small picture takes.
TEST(Huewiden, PngTextChunksAreSkippedUnread) {
  TempDir dir;
  // Four equal rows of a small two-colour picture, as the tool's work on the pixels themselves
  // should hardly count in the memory figure.
  const std::vector<std::vector<uint8_t>> rows(4, std::vector<uint8_t>{0, 1, 1, 0});
  WritePng("plain.png", 4, 4, PNG_COLOR_TYPE_PALETTE, 8, false, rows, {{0, 0, 0}, {255, 255, 255}});
  const std::string text(7'900'000, ' ');
  std::vector<Bytef> packed(compressBound(static_cast<uLong>(text.size())));
  uLongf size = packed.size();
  ASSERT_EQ(
      compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size(), 9),
      Z_OK);
  // The data of a zTXt chunk: the keyword, a zero to end it and a zero for the compression method,
  // nine bytes in all, then the compressed text.
  const std::string chunk = PngChunk(
      "zTXt", std::string("Comment\0\0", 9) + std::string(packed.begin(), packed.begin() + size));
  std::string png = ReadAll("plain.png");
  std::string texts;
  for (int i = 0; i < 100; ++i) texts += chunk;
  // The signature has 8 bytes and the IHDR chunk 25: length, type, 13 bytes of data and CRC. The
  // chunks must come after IHDR, which has to be first, and here stand before the pixels.
  png.insert(8 + 25, texts);  // after the signature and IHDR
  std::ofstream("texts.png", std::ios::binary) << png;
  ASSERT_EQ(Huewiden("plain.png -o plain.gif").status, 0);
  const MeasuredRun run = MeasuredHuewiden({"texts.png", "-o", "texts.gif"});
  EXPECT_EQ(run.status, 0);
  // The hundred texts would inflate to 790 MB, so holding even a good part of them would break
  // this limit of 200 MiB.
  EXPECT_LT(run.most_kib, 200 * 1024);
  // The texts may not change a single byte of the output.
  EXPECT_EQ(ReadAll("texts.gif"), ReadAll("plain.gif"));
}

// Frames with tables of their own: giflib frees a frame's table when it reads the next
// frame's descriptor, so the first table is kept as a copy for comparing the later ones
// and for the picture's palette (found by the fuzz campaign as a use after free).
TEST(Huewiden, FramesWithTablesOfTheirOwnKeepTheFirstTable) {
  TempDir dir;
  // 1 x 1, no global table; each frame a local table of two colours and one pixel of index
  // 1 (clear, 1, end in 3-bit codes).
  auto frame = [](const std::string& colours) {
    return std::string("\x2C\0\0\0\0\x01\0\x01\0\x80", 10) + colours +
           std::string("\x02\x02\x4C\x01\0", 5);
  };
  // Red and {0, 200, 0}. The other table below is blue and white, so index 1 tells the two apart.
  const std::string same = std::string("\xFF\0\0\0\xC8\0", 6);
  const std::string other = std::string("\0\0\xFF\xFF\xFF\xFF", 6);
  const std::string head = std::string("GIF89a\x01\0\x01\0\0\0\0", 13);
  // The closing semicolon is the GIF trailer byte, 0x3B.
  std::ofstream("same.gif", std::ios::binary) << head << frame(same) << frame(same) << ";";
  std::ofstream("other.gif", std::ios::binary) << head << frame(same) << frame(other) << ";";
  for (const char* name : {"same", "other"}) {
    SCOPED_TRACE(name);
    // --force because both turns of the loop write out.gif.
    const ToolRun run = Huewiden(std::string("--frame 2 ") + name + ".gif -o out.gif --force");
    ASSERT_EQ(run.status, 0) << run.err;
    const Gif gif = ReadGif("out.gif");
    ASSERT_EQ(gif.indices.size(), 1u);
    // Frame 2's pixel: index 1 of its own table.
    const Rgb expected = name == std::string("same") ? Rgb{0, 200, 0} : Rgb{255, 255, 255};
    EXPECT_EQ(gif.At(0, 0), expected);
  }
}

}  // namespace
}  // namespace mode13
