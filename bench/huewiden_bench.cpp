// SPDX-License-Identifier: GPL-3.0-or-later
// huewiden beside ImageMagick's usual recipe (convert IN -colors 256 GIF87:OUT), on five
// pictures of different kinds drawn here: the time each takes to make its GIF, and how close
// the converter's 320 x 200 picture made from that GIF comes to the source sampled at the
// same pixels (PSNR over red, green and blue, for interpolation and for colour averaging).
//
// HUEWIDEN_BENCH_KEEP=DIR keeps the pictures, the GIFs and the converter's pairs in DIR.
#ifdef MODE13_BINARY_DIR  // built only beside huewiden
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Measure, Convert and Recipe run the mode13 and huewiden programs from this build directory.
const fs::path kBinaries = MODE13_BINARY_DIR;

// The pixels are three bytes each, row after row with no padding, so pixel (x, y) starts at (y *
// width + x) * 3. Measure and the two writers index rgb that way.
struct Source {
  std::string file;  // name in the work directory
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // the pixels as a viewer shows them
};

// Makes one shell word of any text. Inside single quotes only the quote itself is special, so each
// one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The exit code is unpacked from the wait status. A command ended by a signal, or a failed system
// call, gives -1, so callers need only compare with 0.
int Shell(const std::string& command) {
  const int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// ---- the pictures ----

uint32_t Hash(uint32_t x) {
  // Mixes by shifts and multiplications that wrap modulo 2^32. There is no state and no seed from
  // the clock, so the same pictures are drawn in every run and results can be compared.
  x ^= x >> 16;
  x *= 0x7feb352d;
  x ^= x >> 15;
  x *= 0x846ca68b;
  return x ^ (x >> 16);
}

// Smooth value noise in 0..1 at a scale of cell pixels.
double Noise(double x, double y, double cell, uint32_t seed) {
  const double fx = x / cell, fy = y / cell;
  const int ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
  const double tx = fx - ix, ty = fy - iy;
  // The value at a lattice point depends only on the point and the seed, so neighbouring cells
  // agree on the corners they share and the noise has no jumps. The low 16 bits over 65535 give 0
  // to 1, both ends included.
  auto corner = [&](int cx, int cy) {
    return (Hash(static_cast<uint32_t>(cx * 73856093) ^ static_cast<uint32_t>(cy * 19349663) ^
                 seed) &
            0xFFFF) /
           65535.0;
  };
  // This curve is flat at 0 and 1, which hides the cell borders that plain linear blending would
  // show: 0.25 becomes 0.156, while 0.5 stays 0.5.
  const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
  const double top = corner(ix, iy) + (corner(ix + 1, iy) - corner(ix, iy)) * sx;
  const double bottom = corner(ix, iy + 1) + (corner(ix + 1, iy + 1) - corner(ix, iy + 1)) * sx;
  return top + (bottom - top) * sy;
}

// Rounds first and limits afterwards, so 255.6 becomes 256 and then 255, and nothing wraps round
// in the cast to a byte.
uint8_t Clamp(double v) {
  return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// A landscape at dusk: sky, sun, hills with texture, grain. Stored as a JPEG, as photos are.
Source Photo() {
  Source s{"photo.jpg", 1024, 768, {}};
  s.rgb.resize(size_t(s.width) * s.height * 3);
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      double r, g, b;
      // The row of the skyline, between 395 and 565 (480 with swings of 60 and 25). Rows count
      // downwards, so smaller y is sky.
      const double hill = 480 + 60 * std::sin(x / 97.0) + 25 * std::sin(x / 23.0 + 1);
      if (y < hill) {
        const double t = y / hill;
        r = 40 + 200 * t;
        g = 60 + 90 * t;
        b = 150 - 60 * t;
        // Distance from the sun's centre. The glow falls to about a third 90 pixels out, and
        // within 40 pixels the flat disc replaces what was computed so far. The clouds come after
        // it and so also cross the sun.
        const double d = std::hypot(x - 700.0, y - 380.0);
        const double glow = std::exp(-d / 90.0);
        r += 120 * glow;
        g += 90 * glow;
        b += 40 * glow;
        if (d < 40) r = 255, g = 230, b = 160;
        // Tripling y squeezes the coarse noise to a third of its height, which makes flat streaks.
        // The product with the finer noise is large only where both are.
        const double cloud = Noise(x, y * 3, 60, 7) * Noise(x, y, 25, 9);
        r += 60 * cloud;
        g += 50 * cloud;
        b += 50 * cloud;
      } else {
        // The weights add up to 1, so n stays within 0 to 1 like each of its two parts.
        const double n = Noise(x, y, 40, 1) * 0.6 + Noise(x, y, 9, 2) * 0.4;
        const double depth = (y - hill) / (s.height - hill + 1);
        r = 30 + 50 * n + 30 * depth;
        g = 60 + 90 * n - 20 * depth;
        b = 20 + 30 * n;
      }
      // One whole number from -4 to 4 for the pixel, added to all three channels, so the grain
      // changes brightness and hardly the hue. The 4.0 matters: an integer 4 would be taken from
      // an unsigned remainder, and 2 - 4 would wrap to a huge number.
      const double grain = (Hash(static_cast<uint32_t>(y * 4096 + x)) % 9) - 4.0;
      uint8_t* p = &s.rgb[(size_t(y) * s.width + x) * 3];
      p[0] = Clamp(r + grain);
      p[1] = Clamp(g + grain);
      p[2] = Clamp(b + grain);
    }
  }
  return s;
}

// A 16:9 editor window: flat panels, a gradient title bar, lines of anti-aliased "text" in
// a few syntax colours, and a picture thumbnail.
Source Screenshot() {
  Source s{"screenshot.png", 1280, 720, {}};
  const int w = s.width, h = s.height;
  // Drawn in doubles so that the blur below works on unrounded values; rounding to bytes happens
  // once, at the end.
  std::vector<double> img(size_t(w) * h * 3);
  auto put = [&](int x, int y, double r, double g, double b) {
    double* p = &img[(size_t(y) * w + x) * 3];
    p[0] = r, p[1] = g, p[2] = b;
  };
  // The text colours; each word picks one of the five.
  const std::array<std::array<double, 3>, 5> ink = {
      {{212, 212, 212}, {86, 156, 214}, {206, 145, 120}, {106, 153, 85}, {197, 134, 192}}};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (y < 32) {
        put(x, y, 60 + y, 60 + y, 70 + y);
      } else if (x < 240) {
        put(x, y, 37, 37, 38);
      } else if (x > 1000 && y > 60 && y < 300) {
        // The thumbnail: red rises from left to right and blue from top to bottom, each from near
        // 0 to near 255, with noise in green. That is far more colours than a 256-entry palette
        // holds, beside panels that need very few.
        put(x, y, 255 * (x - 1000) / 280.0, 120 + 100 * Noise(x, y, 30, 3), 255 * (y - 60) / 240.0);
      } else {
        put(x, y, 30, 30, 30);
      }
    }
  }
  for (int line = 0; line < 40; ++line) {
    // The lines are 16 rows apart. The last one starts at 48 + 39 * 16 = 672 and its glyphs end at
    // row 682, inside the 720 rows.
    const int top = 48 + line * 16;
    int x = (line % 7 == 0 ? 250 : 250 + 24 * (line % 3));
    // A ragged right edge between 701 and 1000, so the text stays left of the thumbnail.
    const int right = 1000 - static_cast<int>(Hash(line) % 300);
    while (x < right) {
      const int word = 2 + Hash(line * 131 + x) % 8;
      const auto& c = ink[Hash(line * 7 + x / 50) % ink.size()];
      // Glyphs stand in cells 8 pixels wide, of which 6 are drawn. The test on x + 7 stops a word
      // before it crosses the line's right edge.
      for (int ch = 0; ch < word && x + 7 < right; ++ch, x += 8) {
        const uint32_t glyph = Hash(line * 1000 + x);
        for (int gy = 0; gy < 11; ++gy) {
          for (int gx = 0; gx < 6; ++gx) {
            const int g6 = static_cast<int>(glyph % 6), g8 = static_cast<int>(glyph % 8),
                      g7 = static_cast<int>(glyph % 7);
            // A made-up letter: one vertical stroke, one horizontal stroke and a diagonal, their
            // places all taken from one hash. It only has to have the fine edges of text, not to
            // be readable.
            const bool stroke = gx == g6 || gy == 2 + g8 || (gx + gy) % 7 == g7;
            if (stroke) put(x + gx, top + gy, c[0], c[1], c[2]);
          }
        }
      }
      // The gap between words, and also what ends the line: when fewer than 8 pixels are left the
      // glyph loop does not run, and without this step x would never reach right.
      x += 8;
    }
  }
  // Anti-aliasing: a small blur over the text area, as font rendering leaves it.
  std::vector<double> soft = img;
  // Reads img and writes soft, so pixels already blurred do not feed into the next ones. The
  // bounds leave a neighbour on every side of each pixel.
  for (int y = 40; y < h - 1; ++y) {
    for (int x = 241; x < 1000; ++x) {
      for (int k = 0; k < 3; ++k) {
        double sum = 0;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            sum += img[(size_t(y + dy) * w + x + dx) * 3 + k] * (dx == 0 && dy == 0 ? 4 : 1);
          }
        }
        // The weights are 4 for the centre and 1 for each of eight neighbours, 12 together, so
        // flat areas keep their colour. A lone pixel of 212 on a ground of 30 becomes (4 * 212 + 8
        // * 30) / 12, about 91.
        soft[(size_t(y) * w + x) * 3 + k] = sum / 12;
      }
    }
  }
  s.rgb.resize(soft.size());
  for (size_t i = 0; i < soft.size(); ++i) s.rgb[i] = Clamp(soft[i]);
  return s;
}

// 160 x 120 in a 16-colour palette: sky, hills, ground tiles and a few sprites.
Source PixelArt(std::vector<uint8_t>* indices, std::vector<std::array<uint8_t, 3>>* palette) {
  Source s{"pixelart.png", 160, 120, {}};
  *palette = {{{0, 0, 0},
               {29, 43, 83},
               {126, 37, 83},
               {0, 135, 81},
               {171, 82, 54},
               {95, 87, 79},
               {194, 195, 199},
               {255, 241, 232},
               {255, 0, 77},
               {255, 163, 0},
               {255, 236, 39},
               {0, 228, 54},
               {41, 173, 255},
               {131, 118, 156},
               {255, 119, 168},
               {255, 204, 170}}};
  indices->resize(size_t(s.width) * s.height);
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      // The layers are painted from back to front: each later test that holds overwrites c, so the
      // order of these lines decides what covers what.
      uint8_t c = y < 40 ? 12 : 1;
      if (y > 60 + 8 * std::sin(x / 9.0)) c = 3;
      // Ground in a chequerboard of tiles 8 pixels square; the two integer divisions give the
      // tile's column and row.
      if (y > 90) c = ((x / 8 + y / 8) % 2) ? 4 : 5;
      if (y > 20 && y < 28 && (x / 4) % 6 == 0) c = 7;
      // Coordinates inside a sprite of 8 x 10 that repeats every 40 pixels: columns 16 to 23 of
      // each group, rows 80 to 89. Elsewhere sx or sy falls outside the range tested next.
      const int sx = x % 40 - 16, sy = y - 80;
      if (sx >= 0 && sx < 8 && sy >= 0 && sy < 10) c = (sx + sy) % 3 == 0 ? 8 : 10;
      if (Hash(static_cast<uint32_t>(y * 160 + x)) % 97 == 0 && y < 40) c = 10;
      (*indices)[size_t(y) * s.width + x] = c;
    }
  }
  // The RGB pixels are looked up in the same palette that goes into the PNG, so the source matches
  // the file exactly.
  for (uint8_t i : *indices) s.rgb.insert(s.rgb.end(), (*palette)[i].begin(), (*palette)[i].end());
  return s;
}

// 640 x 480 in two colours: a ring and a bar, black on white.
Source Logo(std::vector<uint8_t>* indices) {
  Source s{"logo.png", 640, 480, {}};
  indices->resize(size_t(s.width) * s.height);
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      const double d = std::hypot(x - 320.0, y - 220.0);
      // A ring between radii 120 and 160, a bar below it, and a diagonal band inside the ring. The
      // band passes through the centre, as 320 - 220 - 100 is 0.
      const bool ink = (d > 120 && d < 160) || (y > 390 && y < 420 && x > 160 && x < 480) ||
                       (std::abs(x - y - 100) < 14 && d < 120);
      (*indices)[size_t(y) * s.width + x] = ink ? 0 : 1;
      // Index 0 is black and 1 is white; the palette that Pictures hands to WritePng must keep
      // that order.
      const uint8_t v = ink ? 0 : 255;
      s.rgb.insert(s.rgb.end(), {v, v, v});
    }
  }
  return s;
}

// With indices the PNG is a palette image of the given depth, and palette must be given too, with
// no more than 2^depth entries. With null indices it is 8-bit RGB and palette and depth are not
// used.
void WritePng(const Source& s, const std::vector<uint8_t>* indices,
              const std::vector<std::array<uint8_t, 3>>* palette, int depth, const fs::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  const bool indexed = indices != nullptr;
  png_set_IHDR(png, info, s.width, s.height, indexed ? depth : 8,
               indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> entries;
  if (indexed) {
    for (const auto& c : *palette) entries.push_back({c[0], c[1], c[2]});
    png_set_PLTE(png, info, entries.data(), static_cast<int>(entries.size()));
  }
  png_write_info(png, info);
  // The rows hold one index per byte, while the file wants 4 bits or 1 bit each. This has libpng
  // pack them; without it the bytes would be taken as already packed pixels.
  if (indexed && depth < 8) png_set_packing(png);
  for (int y = 0; y < s.height; ++y) {
    const uint8_t* row =
        indexed ? &(*indices)[size_t(y) * s.width] : &s.rgb[size_t(y) * s.width * 3];
    png_write_row(png, const_cast<png_bytep>(row));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

// Encodes the photo as a JPEG and takes the decoded pixels as the source, since that is what
// either tool sees.
void WriteJpeg(Source* s, const fs::path& path) {
  {
    // The encoder has a scope of its own, so its file is closed, and thereby flushed, before the
    // same path is opened again for reading.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct jpeg{};
    jpeg_error_mgr error;
    jpeg.err = jpeg_std_error(&error);
    jpeg_create_compress(&jpeg);
    jpeg_stdio_dest(&jpeg, file);
    jpeg.image_width = s->width;
    jpeg.image_height = s->height;
    jpeg.input_components = 3;
    jpeg.in_color_space = JCS_RGB;
    // Needs in_color_space to be set already, and resets the quantisation tables, so the quality
    // has to be set after it.
    jpeg_set_defaults(&jpeg);
    jpeg_set_quality(&jpeg, 90, TRUE);
    jpeg_start_compress(&jpeg, TRUE);
    while (jpeg.next_scanline < jpeg.image_height) {
      JSAMPROW row = &s->rgb[size_t(jpeg.next_scanline) * s->width * 3];
      jpeg_write_scanlines(&jpeg, &row, 1);
    }
    jpeg_finish_compress(&jpeg);
    jpeg_destroy_compress(&jpeg);
    std::fclose(file);
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  jpeg_decompress_struct jpeg{};
  jpeg_error_mgr error;
  jpeg.err = jpeg_std_error(&error);
  jpeg_create_decompress(&jpeg);
  jpeg_stdio_src(&jpeg, file);
  jpeg_read_header(&jpeg, TRUE);
  // Has to stand between reading the header, which fills in a default, and starting the
  // decompression, which fixes the output format.
  jpeg.out_color_space = JCS_RGB;
  jpeg_start_decompress(&jpeg);
  while (jpeg.output_scanline < jpeg.output_height) {
    // The decoded rows go over the original ones. The picture is the same size and has three
    // channels, so the buffer fits as it is.
    JSAMPROW row = &s->rgb[size_t(jpeg.output_scanline) * s->width * 3];
    jpeg_read_scanlines(&jpeg, &row, 1);
  }
  jpeg_finish_decompress(&jpeg);
  jpeg_destroy_decompress(&jpeg);
  std::fclose(file);
}

// A GIF89a animation of 320 x 240 in a 128-colour table: a plasma, then a second frame that
// changes a corner. The source is its first frame.
Source Animation(const fs::path& path) {
  Source s{"anim.gif", 320, 240, {}};
  // 128 entries, a power of two, as giflib demands of a colour map.
  std::vector<GifColorType> table(128);
  for (int i = 0; i < 128; ++i) {
    table[i] = {Clamp(128 + 127 * std::sin(i / 20.0)), Clamp(128 + 127 * std::sin(i / 13.0 + 2)),
                Clamp(128 + 127 * std::sin(i / 31.0 + 4))};
  }
  std::vector<GifPixelType> frame(size_t(s.width) * s.height);
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      const double v = std::sin(x / 16.0) + std::sin(y / 11.0) + std::sin((x + y) / 23.0) +
                       std::sin(std::hypot(x - 160.0, y - 120.0) / 9.0);
      // The four sines add up to -4 to 4, which is mapped to 0 to 127, so each index lies in the
      // table: -4 gives 0, 0 gives 64 and 4 gives 127.
      frame[size_t(y) * s.width + x] = static_cast<GifPixelType>(std::lround((v + 4) / 8 * 127));
    }
  }
  for (GifPixelType i : frame)
    s.rgb.insert(s.rgb.end(), {table[i].Red, table[i].Green, table[i].Blue});
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  ColorMapObject* map = GifMakeMapObject(128, table.data());
  // The version is written with the screen descriptor, so it has to be chosen before that call.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, s.width, s.height, 8, 0, map);
  // The application extension that makes viewers repeat an animation; the block after it holds the
  // sub-block number 1 and a 16-bit loop count, where 0 means without end.
  const GifByteType loop[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  const GifByteType forever[] = {1, 0, 0};
  EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
  EGifPutExtensionBlock(gif, sizeof loop, loop);
  EGifPutExtensionBlock(gif, sizeof forever, forever);
  EGifPutExtensionTrailer(gif);
  for (int f = 0; f < 2; ++f) {
    GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 20, NO_TRANSPARENT_COLOR};
    GifByteType block[4];
    EGifGCBToExtension(&control, block);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, block);
    // The second frame covers only the top left 64 x 48 pixels, with mirrored indices (127 - i,
    // still inside the table), so a tool that used it in place of the first would give a different
    // picture.
    const int w = f == 0 ? s.width : 64, h = f == 0 ? s.height : 48;
    EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr);
    for (int y = 0; y < h; ++y) {
      std::vector<GifPixelType> row(&frame[size_t(y) * s.width], &frame[size_t(y) * s.width] + w);
      if (f == 1) {
        for (auto& i : row) i = static_cast<GifPixelType>(127 - i);
      }
      EGifPutLine(gif, row.data(), w);
    }
  }
  EGifCloseFile(gif, &error);
  // giflib copied the map when the screen descriptor was written, so this one still belongs to us.
  GifFreeMapObject(map);
  return s;
}

// Owns the work directory. Everything in it goes when the object is destroyed, unless keep says
// that the user named the directory.
struct Work {
  fs::path dir;
  bool keep = false;
  std::map<std::string, Source> sources;
  ~Work() {
    std::error_code ec;
    if (!keep) fs::remove_all(dir, ec);
  }
};

// The first call draws the five pictures and writes their files; later calls return the same
// object. Convert and SharedPalette call it before their timed loops, so the drawing is not
// measured.
Work& Pictures() {
  static Work work = [] {
    Work w;
    if (const char* keep = std::getenv("HUEWIDEN_BENCH_KEEP")) {
      w.dir = keep;
      w.keep = true;
      fs::create_directories(w.dir);
    } else {
      std::string pattern = (fs::temp_directory_path() / "huewiden-bench-XXXXXX").string();
      // mkdtemp replaces the X's in the string itself, hence the modifiable buffer.
      w.dir = mkdtemp(pattern.data());
    }
    Source photo = Photo();
    WriteJpeg(&photo, w.dir / photo.file);
    w.sources["photo"] = photo;
    Source shot = Screenshot();
    WritePng(shot, nullptr, nullptr, 8, w.dir / shot.file);
    w.sources["screenshot"] = shot;
    std::vector<uint8_t> indices;
    std::vector<std::array<uint8_t, 3>> palette;
    Source art = PixelArt(&indices, &palette);
    WritePng(art, &indices, &palette, 4, w.dir / art.file);
    w.sources["pixelart"] = art;
    Source logo = Logo(&indices);
    // Logo has refilled indices, and the palette must now match it: ink first, then paper.
    palette = {{{0, 0, 0}, {255, 255, 255}}};
    WritePng(logo, &indices, &palette, 1, w.dir / logo.file);
    w.sources["logo"] = logo;
    w.sources["anim"] = Animation(w.dir / "anim.gif");
    return w;
  }();
  return work;
}

// ---- the converter's picture and its distance from the source ----

// Where the converter takes each output row from: the 1-based record of the work file for
// rows 0..199 (0 or more than the height: nothing is read for that row).
std::array<long, 200> Records(int height, int level) {
  std::array<long, 200> records{};
  // lrint follows the current rounding mode. To nearest, halves go to the even number: with a
  // height of 500, counter 3 gives 7.5 and record 8, counter 5 gives 12.5 and record 12.
  std::fesetround(FE_TONEAREST);
  // The first row uses the single-precision constant, which lies just below 0.005. That decides
  // the halves: a height of 300 gives 1.49999997 and so record 1, where an exact 1.5 would give 2.
  records[0] = std::lrint(height * static_cast<double>(0.005f));
  for (int counter = 2; counter <= 200; ++counter) {
    long record = std::lrint(height * static_cast<double>(counter) / 200);
    // Reached by the last row, whose record equals the height. At level 0 it becomes height + 1,
    // past the end, so Measure skips the row; at level 4 a height of 768 gives 765, which leaves
    // room for three rows.
    if (record >= height) record = height - level + 1;
    records[counter - 1] = record;
  }
  return records;
}

// When refused is not empty the figures mean nothing, so callers look at it first.
struct Quality {
  double interpolation = 0, averaging = 0;        // PSNR, dB
  double de_interpolation = 0, de_averaging = 0;  // mean CIEDE2000
  std::string palette;                            // the .PLT the converter made (by interpolation)
  std::string refused;  // the converter's complaint, when it would not convert the GIF
};

// sRGB (0..255) to CIELAB under D65.
std::array<double, 3> Lab(double r, double g, double b) {
  auto linear = [](double v) {
    v /= 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  const double lr = linear(r), lg = linear(g), lb = linear(b);
  const double x = (0.4124564 * lr + 0.3575761 * lg + 0.1804375 * lb) / 0.95047;
  const double y = 0.2126729 * lr + 0.7151522 * lg + 0.0721750 * lb;
  const double z = (0.0193339 * lr + 0.1191920 * lg + 0.9503041 * lb) / 1.08883;
  // The cube root, with a straight line near zero, where the root would be too steep. f(0) is
  // 16/116, which makes the lightness of black exactly 0.
  auto f = [](double t) {
    return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116;
  };
  return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

// CIEDE2000 colour difference (Sharma, Wu and Dalal's formulation).
double DeltaE2000(const std::array<double, 3>& p, const std::array<double, 3>& q) {
  const double kPi = 3.14159265358979323846;
  auto degrees = [&](double radians) { return radians * 180 / kPi; };
  auto radians = [&](double deg) { return deg * kPi / 180; };
  const double c1 = std::hypot(p[1], p[2]), c2 = std::hypot(q[1], q[2]);
  const double c_mean = (c1 + c2) / 2;
  // Stretches the a axis for dull colours: g is 0.5 at zero chroma and fades to nothing for strong
  // ones.
  const double g =
      0.5 * (1 - std::sqrt(std::pow(c_mean, 7) / (std::pow(c_mean, 7) + std::pow(25.0, 7))));
  const double a1 = (1 + g) * p[1], a2 = (1 + g) * q[1];
  const double cp1 = std::hypot(a1, p[2]), cp2 = std::hypot(a2, q[2]);
  // The hue angle from 0 up to 360 degrees. Greys have no hue and get 0, which the mean hue below
  // relies on.
  auto hue = [&](double a, double b) {
    if (a == 0 && b == 0) return 0.0;
    double h = degrees(std::atan2(b, a));
    return h < 0 ? h + 360 : h;
  };
  const double h1 = hue(a1, p[2]), h2 = hue(a2, q[2]);
  const double dl = q[0] - p[0], dc = cp2 - cp1;
  double dh = 0;
  if (cp1 * cp2 != 0) {
    // The short way round the circle: from 350 to 10 degrees the plain difference is -340, which
    // becomes 20. When either colour is grey the difference stays 0.
    dh = h2 - h1;
    if (dh > 180) dh -= 360;
    if (dh < -180) dh += 360;
  }
  const double dhh = 2 * std::sqrt(cp1 * cp2) * std::sin(radians(dh / 2));
  const double l_mean = (p[0] + q[0]) / 2, cp_mean = (cp1 + cp2) / 2;
  // If one colour is grey its hue is 0, so the plain sum is the hue of the other one.
  double h_mean = h1 + h2;
  if (cp1 * cp2 != 0) {
    if (std::abs(h1 - h2) <= 180) {
      h_mean = (h1 + h2) / 2;
    } else {
      // The mean has to lie on the short arc between the hues: 350 and 4 give (354 + 360) / 2 =
      // 357, not 177.
      h_mean = h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
    }
  }
  const double t = 1 - 0.17 * std::cos(radians(h_mean - 30)) +
                   0.24 * std::cos(radians(2 * h_mean)) + 0.32 * std::cos(radians(3 * h_mean + 6)) -
                   0.20 * std::cos(radians(4 * h_mean - 63));
  const double d_theta = 30 * std::exp(-std::pow((h_mean - 275) / 25, 2));
  const double rc =
      2 * std::sqrt(std::pow(cp_mean, 7) / (std::pow(cp_mean, 7) + std::pow(25.0, 7)));
  const double sl = 1 + 0.015 * std::pow(l_mean - 50, 2) / std::sqrt(20 + std::pow(l_mean - 50, 2));
  const double sc = 1 + 0.045 * cp_mean, sh = 1 + 0.015 * cp_mean * t;
  // Ties the chroma and hue differences together; through d_theta it matters only around a hue of
  // 275 degrees, the blues.
  const double rt = -std::sin(radians(2 * d_theta)) * rc;
  return std::sqrt(std::pow(dl / sl, 2) + std::pow(dc / sc, 2) + std::pow(dhh / sh, 2) +
                   rt * (dc / sc) * (dhh / sh));
}

// count is the number of channel values, three for each pixel. Identical pictures would give an
// infinite ratio and get 99; no samples at all give 0.
double Psnr(double squared_error, long count) {
  if (count == 0) return 0;
  const double mse = squared_error / static_cast<double>(count);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Runs the converter on the GIF by both methods and compares each picture with the source
// sampled at the same pixels: one pixel for interpolation, the mean of the same samples for
// colour averaging. Rows for which the converter reads nothing are left out of both.
Quality Measure(const Source& source, const fs::path& gif, const std::string& tag) {
  Quality quality;
  const fs::path run = Pictures().dir / ("run-" + tag);
  fs::create_directories(run);
  fs::copy_file(gif, run / "in.gif", fs::copy_options::overwrite_existing);
  const int w = source.width, h = source.height;
  for (char method : {'i', 'c'}) {
    for (const char* stale : {"TEMP.RAW", "temp.raw", "OUT.BLD", "OUT.PLT"})
      fs::remove(run / stale);
    const std::string name = std::string(method == 'i' ? "interp" : "averag");
    // The answers to the converter's prompts, piped in: a line with a space, the input name
    // without its extension, the output name, the method's letter and y. printf turns each \n into
    // a line end. The converter runs in its own directory, so its files land there.
    const int status = Shell("cd " + Quote(run.string()) + " && printf ' \\nin\\n" + name + "\\n" +
                             method + "\\ny\\n' | " + Quote((kBinaries / "mode13").string()) +
                             " >screens.txt 2>errors.txt");
    std::ifstream bld(run / (name + ".BLD"), std::ios::binary),
        plt(run / (name + ".PLT"), std::ios::binary);
    // A good pair has exact sizes: 7 + 320 * 200 = 64007 bytes and 7 + 3 * 256 = 775. The lookups
    // in shown rely on the check of both, as their last offsets are 64006 and 774.
    std::vector<uint8_t> picture((std::istreambuf_iterator<char>(bld)), {});
    std::vector<uint8_t> palette((std::istreambuf_iterator<char>(plt)), {});
    if (status != 0 || picture.size() != 64007 || palette.size() != 775) {
      // The refusal as the PC screen showed it, else the host's line, else the status.
      std::ifstream screens(run / "screens.txt"), errors(run / "errors.txt");
      std::string line;
      while (std::getline(screens, line)) {
        // Compared letter for letter with the captured screen, so these have to stay spelled as
        // the converter prints them.
        for (const char* refusal : {"16 colors or less !", "Cannot process images", "siganture"}) {
          if (line.find(refusal) != std::string::npos) {
            // The message inside its frame, without the frame's sides.
            const std::string side = "\u2502";
            size_t from = line.find(side), to = line.rfind(side);
            // The frame character is three bytes in UTF-8, so the text begins side.size() after
            // it. If the line has only one, from passes to, and the text runs to the end of the
            // line.
            from = from == std::string::npos ? 0 : from + side.size();
            if (to == std::string::npos || to < from) to = line.size();
            quality.refused = line.substr(from, to - from);
            quality.refused.erase(0, quality.refused.find_first_not_of(' '));
            quality.refused.erase(quality.refused.find_last_not_of(' ') + 1);
            return quality;
          }
        }
      }
      std::getline(errors, line);
      quality.refused = line.empty() ? "exit " + std::to_string(status) : line;
      return quality;
    }
    if (method == 'i') quality.palette.assign(palette.begin(), palette.end());
    auto shown = [&](int x, int y, int k) {
      const int v = palette[7 + 3 * picture[7 + 320 * y + x] + k] & 63;
      // Widens a 6-bit palette value to 8 bits by repeating its top bits, so that 63 becomes 255
      // and not 252; 32 becomes 130.
      return v << 2 | v >> 4;
    };
    // How many samples colour averaging takes, as an index into kCount: 1024 x 768 has level 4 and
    // nine samples, 640 x 480 level 2 and four, 320 x 240 level 1 and two. Interpolation is level
    // 0 with one.
    const int level = method == 'i' ? 0 : (w >= 640 && h > 600 ? 4 : w >= 640 && h > 400 ? 2 : 1);
    // Steps right and down from the base pixel. A level uses the first kCount[level] of them, so
    // the order matters; the base pixel itself is entry 7, which interpolation picks by number.
    static constexpr int kSamples[9][2] = {{1, 0}, {0, 1}, {2, 0}, {2, 1}, {2, 2},
                                           {1, 2}, {3, 2}, {0, 0}, {1, 1}};
    static constexpr int kCount[5] = {1, 2, 4, 6, 9};
    const auto records = Records(h, level);
    double error = 0, difference = 0;
    long count = 0;
    for (int y = 0; y < 200; ++y) {
      const long record = records[y];
      // Averaging needs three whole source rows from the record on, interpolation just one. Rows
      // without them count in neither figure.
      if (record < 1 || record + (level ? 2 : 0) > h) continue;
      for (int x = 0; x < (level ? 319 : 320); ++x) {
        const long sx = static_cast<long>(w) * x / 320;
        std::array<double, 3> want{};
        bool inside = true;
        for (int i = 0; i < kCount[level]; ++i) {
          const int* d = level ? kSamples[i] : kSamples[7];  // (0, 0) alone for interpolation
          // The three rows are treated as one run of bytes, so a step past the right edge lands in
          // the next row: with w 160 and x 318, sx is 159, and one to the right is offset 160, the
          // first pixel of row 1. Past the third row the whole output pixel is dropped.
          const long at = sx + d[0] + long{d[1]} * w;        // a byte offset in the three rows
          if (at >= 3L * w) inside = false;
          const long py = record - 1 + at / w, px = at % w;
          if (!inside || py >= h) break;
          for (int k = 0; k < 3; ++k) want[k] += source.rgb[(size_t(py) * w + px) * 3 + k];
        }
        if (!inside) continue;
        for (int k = 0; k < 3; ++k) {
          const double d = want[k] / kCount[level] - shown(x, y, k);
          error += d * d;
        }
        difference += DeltaE2000(
            Lab(want[0] / kCount[level], want[1] / kCount[level], want[2] / kCount[level]),
            Lab(shown(x, y, 0), shown(x, y, 1), shown(x, y, 2)));
        // Three channel values for each pixel, which is why the mean colour difference is divided
        // by count / 3.
        count += 3;
      }
    }
    (method == 'i' ? quality.interpolation : quality.averaging) = Psnr(error, count);
    (method == 'i' ? quality.de_interpolation : quality.de_averaging) =
        count ? difference / (double(count) / 3) : 0;
  }
  return quality;
}

void Convert(benchmark::State& state, const std::string& picture, bool ours) {
  Work& work = Pictures();
  const Source& source = work.sources.at(picture);
  const fs::path in = work.dir / source.file;
  const fs::path out = work.dir / ((ours ? "huewiden-" : "convert-") + picture + ".gif");
  // The same shape for both, so both are measured against the same source pixels.
  const std::string command =
      ours ? Quote((kBinaries / "huewiden").string()) + " --stretch -f " + Quote(in.string()) +
                 " -o " + Quote(out.string())
           : "convert " + Quote(in.string()) + " -colors 256 GIF87:" + Quote(out.string());
  // Only the tool's run is timed, shell start included, the same for both. The converter's check
  // of the result comes after the loop.
  for (auto _ : state) {
    if (Shell(command + " 2>/dev/null") != 0) {
      state.SkipWithError("the tool failed");
      return;
    }
  }
  // For an animation ImageMagick's GIF87a recipe writes one file per frame, NAME-0.gif first.
  fs::path made = out;
  if (!fs::exists(made)) made.replace_filename(out.stem().string() + "-0.gif");
  const Quality quality = Measure(source, made, (ours ? "huewiden-" : "convert-") + picture);
  // A GIF that the converter refuses is a result worth showing, not a failure of the benchmark, so
  // it becomes a label in place of the counters.
  if (!quality.refused.empty()) {
    state.SetLabel("mode13 refuses it: " + quality.refused);
    return;
  }
  state.counters["PSNR_I_dB"] = quality.interpolation;
  state.counters["PSNR_C_dB"] = quality.averaging;
}

// ---- one palette for eight pictures of one game ----

// The eight backgrounds of a Debian game package (see debian_pictures.sh), each tool's GIFs
// in a directory of its own.
struct Game {
  fs::path dir;
  std::vector<Source> sources;
};

// Fetches the pictures once. Empty sources mean they could not be had, which SharedPalette
// reports.
const Game& GamePictures() {
  static const Game game = [] {
    Game g;
    const char* given = std::getenv("HUEWIDEN_BENCH_PICTURES");
    g.dir = given ? fs::path(given) : fs::temp_directory_path() / "huewiden-bench-debian";
    if (Shell("sh " +
              Quote((fs::path(MODE13_SOURCE_DIR) / "bench" / "debian_pictures.sh").string()) + " " +
              Quote(g.dir.string())) != 0) {
      return g;
    }
    for (int n = 1; n <= 8; ++n) {
      Source s{"p" + std::to_string(n) + ".png", 640, 480, {}};
      std::ifstream raw(g.dir / ("p" + std::to_string(n) + ".rgb"), std::ios::binary);
      s.rgb.assign(std::istreambuf_iterator<char>(raw), {});
      // Each raw file must hold 640 * 480 * 3 = 921,600 bytes. One bad file discards all eight,
      // since the comparison is about a palette for the full set.
      if (s.rgb.size() != size_t(s.width) * s.height * 3) return Game{g.dir, {}};
      g.sources.push_back(s);
    }
    return g;
  }();
  return game;
}

// Each tool's recipe for one palette for all eight, run in its own directory holding copies
// of the pictures; it leaves p1.gif .. p8.gif there.
std::string Recipe(const std::string& tool, const fs::path& dir) {
  const std::string cd = "cd " + Quote(dir.string()) + " && ";
  const std::string all = "p1.png p2.png p3.png p4.png p5.png p6.png p7.png p8.png";
  if (tool == "huewiden") {
    return cd + Quote((kBinaries / "huewiden").string()) + " -f --stretch --shared " + all;
  }
  if (tool == "ImageMagick") {
    // Stacking the pictures into one makes the colour reduction weigh all eight together. The exit
    // in the loop is needed because a shell loop returns only the status of its last round, which
    // would hide an earlier failure.
    return cd + "convert " + all +
           " -append +dither -colors 256 palette.png && for n in 1 2 3 4 5 6 7 8; " +
           "do convert p$n.png +dither -remap palette.png GIF87:p$n.gif || exit 1; done";
  }
  // pngquant's map mode: a palette chosen for the pictures appended, then each mapped onto it.
  return cd + "convert " + all +
         " -append all.png && pngquant -f --nofs -o palette.png 256 all.png" +
         " && for n in 1 2 3 4 5 6 7 8; do pngquant -f --nofs --map palette.png -o q$n.png "
         "p$n.png" +
         " && convert q$n.png GIF87:p$n.gif || exit 1; done";
}

void SharedPalette(benchmark::State& state, const std::string& tool) {
  const Game& game = GamePictures();
  if (game.sources.empty()) {
    state.SkipWithError("no pictures: bench/debian_pictures.sh could not fetch frozen-bubble-data");
    return;
  }
  // Each tool works on copies in its own directory, as all of them write the same names, p1.gif to
  // p8.gif.
  const fs::path dir = Pictures().dir / ("shared-" + tool);
  fs::create_directories(dir);
  for (const Source& s : game.sources) {
    fs::copy_file(game.dir / s.file, dir / s.file, fs::copy_options::overwrite_existing);
  }
  const std::string recipe = Recipe(tool, dir) + " >/dev/null 2>&1";
  for (auto _ : state) {
    if (Shell(recipe) != 0) {
      state.SkipWithError("the recipe failed");
      return;
    }
  }
  std::set<std::string> palettes;
  // Starts above any real value, so the first picture's figures replace it.
  double worst_psnr = 1e9, mean_de = 0;
  for (size_t n = 0; n < game.sources.size(); ++n) {
    const std::string name = "p" + std::to_string(n + 1);
    const Quality q =
        Measure(game.sources[n], dir / (name + ".gif"), "shared-" + tool + "-" + name);
    if (!q.refused.empty()) {
      state.SkipWithError(("mode13 refuses " + name + ": " + q.refused).c_str());
      return;
    }
    // The palettes are compared byte for byte as a set, so distinct_PLT is 1 when all eight
    // pictures really share one.
    palettes.insert(q.palette);
    worst_psnr = std::min({worst_psnr, q.interpolation, q.averaging});
    mean_de += (q.de_interpolation + q.de_averaging) / 2 / double(game.sources.size());
    // Goes to stderr, apart from the benchmark's own report on stdout.
    std::fprintf(stderr, "%-12s %s  PSNR I %5.2f C %5.2f dB  dE2000 I %5.2f C %5.2f\n",
                 tool.c_str(), name.c_str(), q.interpolation, q.averaging, q.de_interpolation,
                 q.de_averaging);
  }
  state.counters["worst_PSNR_dB"] = worst_psnr;
  state.counters["mean_dE2000"] = mean_de;
  state.counters["distinct_PLT"] = double(palettes.size());
}

// The initialiser runs before main, which is how the benchmarks get registered; the value itself
// has no use. Both other tools are needed for either peer, because the pngquant recipe also calls
// convert.
const bool kSharedRegistered = [] {
  const bool peers =
      Shell("command -v convert >/dev/null 2>&1 && command -v pngquant >/dev/null 2>&1") == 0;
  for (const char* tool : {"huewiden", "ImageMagick", "pngquant"}) {
    if (!peers && std::string(tool) != "huewiden") continue;
    // Real time is used because the work happens in child processes, which this process's CPU time
    // would not show.
    benchmark::RegisterBenchmark((std::string("SharedPalette/") + tool).c_str(),
                                 [=](benchmark::State& s) { SharedPalette(s, tool); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
  }
  return true;
}();

const bool kRegistered = [] {
  const bool convert = Shell("command -v convert >/dev/null 2>&1") == 0;
  // These names are the keys that Pictures fills in; Convert looks them up with at, which throws
  // for an unknown one.
  for (const char* picture : {"photo", "screenshot", "pixelart", "logo", "anim"}) {
    benchmark::RegisterBenchmark((std::string("Huewiden/") + picture).c_str(),
                                 [=](benchmark::State& s) { Convert(s, picture, true); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(5);
    if (convert) {
      benchmark::RegisterBenchmark((std::string("ImageMagick/") + picture).c_str(),
                                   [=](benchmark::State& s) { Convert(s, picture, false); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Iterations(5);
    }
  }
  return true;
}();

}  // namespace
#endif  // MODE13_BINARY_DIR
