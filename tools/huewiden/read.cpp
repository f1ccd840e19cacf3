// SPDX-License-Identifier: GPL-3.0-or-later
#include "read.h"

#include <SDL.h>
#include <dlfcn.h>
#include <gif_lib.h>
#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>

namespace huewiden {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File Open(const std::string& path) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) throw Refusal(std::strerror(errno));
  return file;
}

// ---- PNG (libpng) ----

struct PngContext {
  std::jmp_buf jump;
  char message[200] = "";
};

void PngError(png_structp png, png_const_charp message) {
  auto* context = static_cast<PngContext*>(png_get_error_ptr(png));
  std::snprintf(context->message, sizeof context->message, "%s", message);
  std::longjmp(context->jump, 1);
}

void PngWarning(png_structp, png_const_charp) {}  // colour-profile chatter and the like

// Fills *picture; false with context->message set when libpng gave up. Only objects outside
// this frame change between setjmp and a longjmp back to it.
bool ReadPngInto(std::FILE* file, png_structp png, png_infop info, PngContext* context,
                 Rgb background, Picture* picture, std::vector<png_bytep>* rows) {
  if (setjmp(context->jump)) return false;
  png_init_io(png, file);
  png_set_user_limits(png, 1u << 24, 1u << 24);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  CheckDeclaredSize(width, height);
  const int colour_type = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  picture->width = static_cast<int>(width);
  picture->height = static_cast<int>(height);
  picture->indexed = colour_type == PNG_COLOR_TYPE_PALETTE;
  size_t channels = 1;
  if (picture->indexed) {
    png_colorp entries = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &entries, &count);
    png_bytep alpha = nullptr;
    int alpha_count = 0;
    png_color_16p ignored = nullptr;
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
      png_get_tRNS(png, info, &alpha, &alpha_count, &ignored);
    }
    for (int i = 0; i < count; ++i) {
      const uint8_t a = i < alpha_count ? alpha[i] : 255;
      picture->palette.push_back({Compose(entries[i].red, a, background.r),
                                  Compose(entries[i].green, a, background.g),
                                  Compose(entries[i].blue, a, background.b)});
    }
    if (depth < 8) png_set_packing(png);
  } else {
    if (depth == 16) png_set_scale_16(png);
    if (colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
      png_set_gray_to_rgb(png);
    }
    png_set_expand(png);  // low-depth grey to 8 bits, a tRNS colour to an alpha channel
    if (!(colour_type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS)) {
      png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    channels = 4;
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != width * channels) png_error(png, "unexpected row layout");
  picture->pixels.resize(size_t{width} * height * channels);
  rows->resize(height);
  for (png_uint_32 y = 0; y < height; ++y) {
    (*rows)[y] = picture->pixels.data() + size_t{y} * width * channels;
  }
  png_read_image(png, rows->data());
  return true;
}

Picture ReadPng(const std::string& path, Rgb background) {
  File file = Open(path);
  PngContext context;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, PngError, PngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) throw Refusal("out of memory");
  Picture picture;
  std::vector<png_bytep> rows;
  bool read = false;
  std::string refusal;
  try {
    read = ReadPngInto(file.get(), png, info, &context, background, &picture, &rows);
  } catch (const Refusal& thrown) {
    refusal = thrown.what();
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (!refusal.empty()) throw Refusal(refusal);
  if (!read) throw Refusal(std::string("damaged PNG: ") + context.message);
  if (picture.indexed) {
    for (uint8_t index : picture.pixels) {
      if (index >= picture.palette.size()) {
        throw Refusal("damaged PNG: pixel index " + std::to_string(index) + " beyond its " +
                      std::to_string(picture.palette.size()) + "-colour palette");
      }
    }
    return picture;
  }
  // Alpha composed over the background, four bytes per pixel made three.
  const size_t count = size_t(picture.width) * picture.height;
  const uint8_t* in = picture.pixels.data();
  uint8_t* out = picture.pixels.data();
  for (size_t i = 0; i < count; ++i, in += 4, out += 3) {
    const uint8_t a = in[3];
    out[0] = Compose(in[0], a, background.r);
    out[1] = Compose(in[1], a, background.g);
    out[2] = Compose(in[2], a, background.b);
  }
  picture.pixels.resize(count * 3);
  return picture;
}

// ---- JPEG (libjpeg-turbo) ----

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  bool truncated = false;
  char message[JMSG_LENGTH_MAX] = "";
};

void JpegExit(j_common_ptr common) {
  auto* error = reinterpret_cast<JpegError*>(common->err);
  common->err->format_message(common, error->message);
  std::longjmp(error->jump, 1);
}

// Warnings are let pass, except those that say the data ended early: libjpeg would fill the
// rest with grey and call the picture whole.
void JpegMessage(j_common_ptr common, int level) {
  auto* error = reinterpret_cast<JpegError*>(common->err);
  if (level < 0) {
    const int code = common->err->msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER) {
      if (!error->truncated) common->err->format_message(common, error->message);
      error->truncated = true;
    }
  }
}

bool ReadJpegInto(jpeg_decompress_struct* jpeg, JpegError* error, Picture* picture,
                  bool* cmyk_inverted, std::string* refusal) {
  if (setjmp(error->jump)) return false;
  jpeg_read_header(jpeg, TRUE);
  // A photo too large to hold is decoded at 1/2, 1/4 or 1/8 of its size, which libjpeg does
  // in the transform itself; it will be scaled down to 2,048 across in any case.
  const uint64_t pixels = uint64_t{jpeg->image_width} * jpeg->image_height;
  jpeg->scale_num = 1;
  jpeg->scale_denom = 1;
  while (jpeg->scale_denom < 8 && pixels / (jpeg->scale_denom * jpeg->scale_denom) > kMaxPixels) {
    jpeg->scale_denom *= 2;
  }
  jpeg_calc_output_dimensions(jpeg);
  try {
    CheckDeclaredSize(jpeg->output_width, jpeg->output_height);
  } catch (const Refusal& thrown) {
    *refusal = thrown.what();
    return false;
  }
  const bool cmyk = jpeg->jpeg_color_space == JCS_CMYK || jpeg->jpeg_color_space == JCS_YCCK;
  jpeg->out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  *cmyk_inverted = cmyk && jpeg->saw_Adobe_marker;
  jpeg_start_decompress(jpeg);
  const size_t channels = static_cast<size_t>(jpeg->output_components);
  picture->width = static_cast<int>(jpeg->output_width);
  picture->height = static_cast<int>(jpeg->output_height);
  picture->pixels.resize(size_t{jpeg->output_width} * jpeg->output_height * channels);
  while (jpeg->output_scanline < jpeg->output_height && !error->truncated) {
    JSAMPROW row =
        picture->pixels.data() + size_t{jpeg->output_scanline} * jpeg->output_width * channels;
    jpeg_read_scanlines(jpeg, &row, 1);
  }
  if (!error->truncated) jpeg_finish_decompress(jpeg);
  return !error->truncated;
}

Picture ReadJpeg(const std::string& path) {
  File file = Open(path);
  jpeg_decompress_struct jpeg{};
  JpegError error;
  jpeg.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegExit;
  error.manager.emit_message = JpegMessage;
  jpeg_create_decompress(&jpeg);
  jpeg_stdio_src(&jpeg, file.get());
  Picture picture;
  bool inverted = false;
  std::string refusal;
  const bool read = ReadJpegInto(&jpeg, &error, &picture, &inverted, &refusal);
  const bool cmyk = jpeg.out_color_space == JCS_CMYK;
  jpeg_destroy_decompress(&jpeg);
  if (!refusal.empty()) throw Refusal(refusal);
  if (!read) {
    throw Refusal(std::string(error.truncated ? "truncated JPEG: " : "damaged JPEG: ") +
                  error.message);
  }
  if (cmyk) {
    // Ink to light: Adobe's files store the four inks inverted, others as they are.
    const size_t count = size_t(picture.width) * picture.height;
    uint8_t* in = picture.pixels.data();
    uint8_t* out = picture.pixels.data();
    for (size_t i = 0; i < count; ++i, in += 4, out += 3) {
      const int k = inverted ? in[3] : 255 - in[3];
      for (int c = 0; c < 3; ++c) {
        const int ink = inverted ? in[c] : 255 - in[c];
        out[c] = static_cast<uint8_t>((ink * k + 127) / 255);
      }
    }
    picture.pixels.resize(count * 3);
  }
  return picture;
}

// ---- GIF (giflib) ----

struct GifCloser {
  void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};

std::string GifProblem(int code) {
  const char* text = GifErrorString(code);
  std::string problem = text ? text : "unknown giflib error";
  // giflib's texts read "Failed to read from given file"; keep them but start lower case.
  if (!problem.empty()) problem[0] = static_cast<char>(std::tolower(problem[0]));
  return problem;
}

bool SameTable(const ColorMapObject* a, const ColorMapObject* b) {
  if (a == b) return true;
  if (!a || !b || a->ColorCount != b->ColorCount) return false;
  for (int i = 0; i < a->ColorCount; ++i) {
    const GifColorType &p = a->Colors[i], &q = b->Colors[i];
    if (p.Red != q.Red || p.Green != q.Green || p.Blue != q.Blue) return false;
  }
  return true;
}

// The frames up to the wanted one, each drawn over what the earlier ones left as their
// disposal says, on a screen that starts as the background. An index canvas is kept beside
// the colours while every frame drawn uses one colour table (kUncovered where none drew).
Picture ReadGif(const std::string& path, const ReadOptions& options) {
  int code = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpenFileName(path.c_str(), &code));
  if (!gif) throw Refusal(GifProblem(code));
  const int width = gif->SWidth, height = gif->SHeight;
  CheckDeclaredSize(static_cast<uint64_t>(width), static_cast<uint64_t>(height));
  const size_t count = size_t(width) * height;
  constexpr uint16_t kUncovered = 256;
  std::vector<Rgb> colours(count, options.background);
  std::vector<uint16_t> indices(count, kUncovered);
  std::vector<Rgb> saved_colours;
  std::vector<uint16_t> saved_indices;
  const ColorMapObject* table = nullptr;
  bool one_table = true;
  GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  int frame = 0, disposal = DISPOSAL_UNSPECIFIED, transparent = NO_TRANSPARENT_COLOR;
  int left = 0, top = 0, right = 0, bottom = 0;  // the last frame's rectangle on the screen
  std::vector<GifPixelType> line;
  auto fail = [&] { throw Refusal("damaged GIF: " + GifProblem(gif->Error)); };
  while (frame < options.frame) {
    GifRecordType record;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) fail();
    if (record == TERMINATE_RECORD_TYPE) break;
    if (record == EXTENSION_RECORD_TYPE) {
      int function = 0;
      GifByteType* data = nullptr;
      if (DGifGetExtension(gif.get(), &function, &data) == GIF_ERROR) fail();
      if (function == GRAPHICS_EXT_FUNC_CODE && data && data[0] >= 4) {
        DGifExtensionToGCB(data[0], data + 1, &control);
      }
      while (data) {
        if (DGifGetExtensionNext(gif.get(), &data) == GIF_ERROR) fail();
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) fail();
    ++frame;
    // What the previous frame asked to be done with its rectangle before this one is drawn.
    if (disposal == DISPOSE_BACKGROUND) {
      for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
          colours[size_t(y) * width + x] = options.background;
          indices[size_t(y) * width + x] = kUncovered;
        }
      }
    } else if (disposal == DISPOSE_PREVIOUS && !saved_colours.empty()) {
      colours = saved_colours;
      indices = saved_indices;
    }
    disposal = control.DisposalMode;
    transparent = control.TransparentColor;
    control = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    if (disposal == DISPOSE_PREVIOUS) {
      saved_colours = colours;
      saved_indices = indices;
    }
    const GifImageDesc& image = gif->Image;
    const ColorMapObject* map = image.ColorMap ? image.ColorMap : gif->SColorMap;
    if (!map) throw Refusal("frame " + std::to_string(frame) + " has no colour table");
    if (!table) table = map;
    one_table = one_table && SameTable(table, map);
    left = std::min(image.Left, width);
    top = std::min(image.Top, height);
    right = std::min(image.Left + image.Width, width);
    bottom = std::min(image.Top + image.Height, height);
    line.resize(static_cast<size_t>(std::max(image.Width, 1)));
    // Interlaced rows come in four passes: every 8th from 0, every 8th from 4, every 4th
    // from 2, every 2nd from 1.
    static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    const int passes = image.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      const int start = image.Interlace ? kStart[pass] : 0,
                step = image.Interlace ? kStep[pass] : 1;
      for (int row = start; row < image.Height; row += step) {
        if (DGifGetLine(gif.get(), line.data(), image.Width) == GIF_ERROR) fail();
        const int y = image.Top + row;
        if (y >= height) continue;
        for (int x = left; x < right; ++x) {
          const int index = line[x - image.Left];
          if (index == transparent) continue;
          const size_t at = size_t(y) * width + x;
          indices[at] = static_cast<uint16_t>(index);
          if (index < map->ColorCount) {
            const GifColorType& c = map->Colors[index];
            colours[at] = {c.Red, c.Green, c.Blue};
          } else {
            colours[at] = {};  // an index past the table: black, as viewers show it
          }
        }
      }
    }
  }
  if (frame == 0) throw Refusal("the GIF holds no image");
  if (frame < options.frame) {
    throw Refusal("the GIF has " + std::to_string(frame) + " frame" + (frame == 1 ? "" : "s") +
                  ", no frame " + std::to_string(options.frame));
  }
  Picture picture;
  picture.width = width;
  picture.height = height;
  if (one_table) {
    picture.indexed = true;
    for (int i = 0; i < table->ColorCount; ++i) {
      const GifColorType& c = table->Colors[i];
      picture.palette.push_back({c.Red, c.Green, c.Blue});
    }
    bool uncovered = false;
    picture.pixels.resize(count);
    for (size_t i = 0; i < count; ++i) {
      uncovered = uncovered || indices[i] == kUncovered;
      picture.pixels[i] = static_cast<uint8_t>(indices[i]);
      if (indices[i] != kUncovered && picture.pixels[i] >= picture.palette.size()) {
        picture.palette.resize(picture.pixels[i] + size_t{1});  // black past the table
      }
    }
    if (uncovered) {
      // The uncovered pixels hold 0 for now, which may be a real colour: mark them apart.
      for (size_t i = 0; i < count; ++i) {
        if (indices[i] == kUncovered) picture.pixels[i] = 0;
      }
      std::array<bool, 256> used{};
      for (size_t i = 0; i < count; ++i) {
        if (indices[i] != kUncovered) used[indices[i]] = true;
      }
      Picture visible = picture;
      // BackgroundIndex judges use from the pixels: give it only the covered ones.
      visible.pixels.clear();
      for (size_t i = 0; i < count; ++i) {
        if (indices[i] != kUncovered) visible.pixels.push_back(picture.pixels[i]);
      }
      const int background = BackgroundIndex(visible, options.background, transparent);
      picture.palette = visible.palette;
      for (size_t i = 0; i < count; ++i) {
        if (indices[i] == kUncovered) picture.pixels[i] = static_cast<uint8_t>(background);
      }
    }
    return picture;
  }
  picture.pixels.resize(count * 3);
  for (size_t i = 0; i < count; ++i) {
    picture.pixels[3 * i] = colours[i].r;
    picture.pixels[3 * i + 1] = colours[i].g;
    picture.pixels[3 * i + 2] = colours[i].b;
  }
  return picture;
}

// ---- BMP (SDL2's loader) ----

// SDL2 is opened only when a BMP is read, so that the other formats neither load it nor
// need it installed.
struct Sdl {
  SDL_RWops* (*RWFromFile)(const char*, const char*) = nullptr;
  SDL_Surface* (*LoadBMP_RW)(SDL_RWops*, int) = nullptr;
  SDL_Surface* (*ConvertSurfaceFormat)(SDL_Surface*, Uint32, Uint32) = nullptr;
  void (*FreeSurface)(SDL_Surface*) = nullptr;
  const char* (*GetError)() = nullptr;
};

const Sdl& OpenSdl() {
  static const Sdl sdl = [] {
    Sdl loaded;
    void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return loaded;
    auto bind = [library](auto* function, const char* name) {
      *function = reinterpret_cast<std::remove_pointer_t<decltype(function)>>(dlsym(library, name));
      return *function != nullptr;
    };
    if (!(bind(&loaded.RWFromFile, "SDL_RWFromFile") &&
          bind(&loaded.LoadBMP_RW, "SDL_LoadBMP_RW") &&
          bind(&loaded.ConvertSurfaceFormat, "SDL_ConvertSurfaceFormat") &&
          bind(&loaded.FreeSurface, "SDL_FreeSurface") && bind(&loaded.GetError, "SDL_GetError"))) {
      return Sdl{};
    }
    return loaded;
  }();
  return sdl;
}

uint32_t Little32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

Picture ReadBmp(const std::string& path, const std::vector<uint8_t>& head, Rgb background) {
  // The declared size, checked before the loader takes memory for it; an OS/2 1.x header
  // has 16-bit sizes, the others 32-bit ones, a negative height meaning top-down rows.
  if (head.size() >= 26) {
    const uint32_t header = Little32(&head[14]);
    uint64_t w = 0, h = 0;
    if (header == 12) {
      w = head[18] | head[19] << 8;
      h = head[20] | head[21] << 8;
    } else {
      w = static_cast<uint64_t>(
          std::abs(static_cast<int64_t>(static_cast<int32_t>(Little32(&head[18])))));
      h = static_cast<uint64_t>(
          std::abs(static_cast<int64_t>(static_cast<int32_t>(Little32(&head[22])))));
    }
    CheckDeclaredSize(w, h);
  }
  const Sdl& sdl = OpenSdl();
  if (!sdl.LoadBMP_RW) throw Refusal("a BMP is read through SDL2 (libSDL2-2.0.so.0), not found");
  SDL_RWops* stream = sdl.RWFromFile(path.c_str(), "rb");
  SDL_Surface* loaded = stream ? sdl.LoadBMP_RW(stream, 1) : nullptr;
  if (!loaded) throw Refusal(std::string("damaged BMP: ") + sdl.GetError());
  std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> surface(loaded, sdl.FreeSurface);
  Picture picture;
  picture.width = surface->w;
  picture.height = surface->h;
  const size_t count = size_t(picture.width) * picture.height;
  if (surface->format->BitsPerPixel == 8 && surface->format->palette) {
    const SDL_Palette* palette = surface->format->palette;
    picture.indexed = true;
    for (int i = 0; i < palette->ncolors; ++i) {
      picture.palette.push_back({palette->colors[i].r, palette->colors[i].g, palette->colors[i].b});
    }
    picture.pixels.resize(count);
    for (int y = 0; y < picture.height; ++y) {
      const auto* row = static_cast<const uint8_t*>(surface->pixels) + size_t(y) * surface->pitch;
      std::memcpy(&picture.pixels[size_t(y) * picture.width], row, size_t(picture.width));
    }
    for (uint8_t index : picture.pixels) {
      if (index >= picture.palette.size()) picture.palette.resize(index + size_t{1});
    }
    return picture;
  }
  std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> rgba(
      sdl.ConvertSurfaceFormat(surface.get(), SDL_PIXELFORMAT_RGBA32, 0), sdl.FreeSurface);
  if (!rgba) throw Refusal(std::string("BMP pixels cannot be read: ") + sdl.GetError());
  picture.pixels.resize(count * 3);
  uint8_t* out = picture.pixels.data();
  for (int y = 0; y < picture.height; ++y) {
    const auto* in = static_cast<const uint8_t*>(rgba->pixels) + size_t(y) * rgba->pitch;
    for (int x = 0; x < picture.width; ++x, in += 4, out += 3) {
      out[0] = Compose(in[0], in[3], background.r);
      out[1] = Compose(in[1], in[3], background.g);
      out[2] = Compose(in[2], in[3], background.b);
    }
  }
  return picture;
}

}  // namespace

Picture ReadPicture(const std::string& path, const ReadOptions& options) {
  std::vector<uint8_t> head(26);
  {
    File file = Open(path);
    head.resize(std::fread(head.data(), 1, head.size(), file.get()));
    if (std::ferror(file.get())) throw Refusal(std::strerror(errno));
  }
  auto starts = [&](const char* magic, size_t length) {
    return head.size() >= length && std::memcmp(head.data(), magic, length) == 0;
  };
  if (starts("\x89PNG\r\n\x1a\n", 8)) return ReadPng(path, options.background);
  if (starts("\xFF\xD8\xFF", 3)) return ReadJpeg(path);
  if (starts("GIF8", 4)) return ReadGif(path, options);
  if (starts("BM", 2)) return ReadBmp(path, head, options.background);
  if (head.empty()) throw Refusal("empty file");
  throw Refusal("not a PNG, JPEG, GIF or BMP picture");
}

}  // namespace huewiden
