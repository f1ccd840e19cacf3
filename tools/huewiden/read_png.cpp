// SPDX-License-Identifier: GPL-3.0-or-later
// PNG through libpng: any colour type and depth, interlaced or not, alpha composed over the
// background.
#include <png.h>

#include <array>
#include <csetjmp>
#include <cstdio>

#include "read.h"

namespace huewiden {
namespace {

// Deflate makes at most 1,032 bytes of one; with the zlib stream's own overhead.
constexpr double kDeflateRatio = 1032.0;
constexpr uint64_t kDeflateAllowance = 65536;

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

int Channels(int colour_type) {
  switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
    default:
      return 1;  // grey, palette
  }
}

// The palette of an indexed PNG, its transparent entries composed over the background; the
// fully transparent ones are marked in *clear_entry.
void ReadPalette(png_structp png, png_infop info, Rgb background, Picture* picture,
                 std::array<bool, 256>* clear_entry) {
  png_colorp entries = nullptr;
  int count = 0;
  png_get_PLTE(png, info, &entries, &count);
  png_bytep alpha = nullptr;
  int alpha_count = 0;
  png_color_16p ignored = nullptr;
  if (png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_get_tRNS(png, info, &alpha, &alpha_count, &ignored);
  }
  for (int i = 0; i < count && i < 256; ++i) {
    const uint8_t a = i < alpha_count ? alpha[i] : 255;
    (*clear_entry)[static_cast<size_t>(i)] = a == 0;
    picture->palette.push_back({Compose(entries[i].red, a, background.r),
                                Compose(entries[i].green, a, background.g),
                                Compose(entries[i].blue, a, background.b)});
  }
}

// Fills *picture (four bytes a pixel for true colour, one for indexed); false with
// context->message set when libpng gave up. Only objects outside this frame change between
// setjmp and a longjmp back to it.
bool ReadPngInto(std::FILE* file, uint64_t size, png_structp png, png_infop info,
                 PngContext* context, Rgb background, Picture* picture,
                 std::array<bool, 256>* clear_entry, std::vector<png_bytep>* rows,
                 std::string* refusal) {
  if (setjmp(context->jump)) return false;
  png_init_io(png, file);
  png_set_user_limits(png, 1u << 24, 1u << 24);
  // Text says nothing a picture keeps, and libpng would hold every text chunk ahead of the
  // pixels inflated, a thousand of them of up to 8 MB each: gigabytes from a file of a few
  // MiB. They are skipped unread.
  static const png_byte kText[] = "tEXt\0zTXt\0iTXt";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kText, 3);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int colour_type = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  try {
    CheckDeclaredSize(width, height);
    CheckDeclaredData(width, height, size, kDeflateRatio * 8 / (depth * Channels(colour_type)),
                      kDeflateAllowance, "the PNG");
  } catch (const Refusal& thrown) {
    *refusal = thrown.what();
    return false;
  }
  picture->width = static_cast<int>(width);
  picture->height = static_cast<int>(height);
  picture->indexed = colour_type == PNG_COLOR_TYPE_PALETTE;
  size_t channels = 1;
  if (picture->indexed) {
    ReadPalette(png, info, background, picture, clear_entry);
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

}  // namespace

Picture ReadPng(std::FILE* file, uint64_t size, const ReadOptions& options) {
  PngContext context;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, PngError, PngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    throw Refusal("out of memory");
  }
  Picture picture;
  std::array<bool, 256> clear_entry{};
  std::vector<png_bytep> rows;
  std::string refusal;
  const bool read = ReadPngInto(file, size, png, info, &context, options.background, &picture,
                                &clear_entry, &rows, &refusal);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!refusal.empty()) throw Refusal(refusal);
  if (!read) throw Refusal(std::string("damaged PNG: ") + context.message);
  const size_t count = picture.PixelCount();
  if (picture.indexed) {
    bool any_clear = false;
    for (uint8_t index : picture.pixels) {
      if (index >= picture.palette.size()) {
        throw Refusal("damaged PNG: pixel index " + std::to_string(index) + " beyond its " +
                      std::to_string(picture.palette.size()) + "-colour palette");
      }
      any_clear = any_clear || clear_entry[index];
    }
    if (any_clear) {
      picture.clear.resize(count);
      for (size_t i = 0; i < count; ++i) picture.clear[i] = clear_entry[picture.pixels[i]];
    }
    return picture;
  }
  // Alpha composed over the background, four bytes per pixel made three.
  const Rgb background = options.background;
  const uint8_t* in = picture.pixels.data();
  uint8_t* out = picture.pixels.data();
  for (size_t i = 0; i < count; ++i, in += 4, out += 3) {
    const uint8_t a = in[3];
    if (a == 0) {
      if (picture.clear.empty()) picture.clear.resize(count);
      picture.clear[i] = 1;
    }
    out[0] = Compose(in[0], a, background.r);
    out[1] = Compose(in[1], a, background.g);
    out[2] = Compose(in[2], a, background.b);
  }
  picture.pixels.resize(count * 3);
  picture.pixels.shrink_to_fit();
  return picture;
}

}  // namespace huewiden
