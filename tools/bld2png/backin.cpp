// SPDX-License-Identifier: GPL-3.0-or-later
#include "backin.h"

#include <png.h>

#include <algorithm>
#include <cstring>

namespace bld2png {
namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t Le16(std::span<const uint8_t> file, size_t at) {
  return file[at] | uint32_t{file[at + 1]} << 8;
}
uint32_t Le32(std::span<const uint8_t> file, size_t at) {
  return Le16(file, at) | Le16(file, at + 2) << 16;
}

std::string SizeFault(long long width, long long height) {
  return std::to_string(width) + " x " + std::to_string(height) + ", expected 320 x 200";
}

void NarrowPalette(const uint8_t* rgb, size_t entries, size_t stride, bool bgr, Pair* pair) {
  pair->palette.fill(0);
  for (size_t i = 0; i < entries && i < 256; ++i) {
    const uint8_t* entry = rgb + stride * i;
    pair->palette[3 * i] = Narrow(entry[bgr ? 2 : 0]);
    pair->palette[3 * i + 1] = Narrow(entry[1]);
    pair->palette[3 * i + 2] = Narrow(entry[bgr ? 0 : 2]);
  }
}

// 128-byte header, run-length coded rows (a byte of C0h or more gives a count in its low six
// bits for the byte after it), then 0Ch and 256 colours of 8 bits. A run may go on into the
// next row, as some writers let it; the bytes of a row past the picture's width are padding.
bool ReadPcx(std::span<const uint8_t> file, Pair* pair, std::string* fault) {
  constexpr size_t kHeader = 128, kPaletteTail = 1 + kPaletteBytes;
  if (file.size() < kHeader + kPaletteTail) {
    *fault = "too short for a PCX with a 256-colour palette";
    return false;
  }
  if (file[1] != 5) {
    *fault = "PCX version " + std::to_string(file[1]) +
             ", expected 5 (the only one with a 256-colour palette)";
    return false;
  }
  if (file[2] != 1) {
    *fault = "PCX encoding " + std::to_string(file[2]) + ", expected 1 (run-length)";
    return false;
  }
  if (file[3] != 8 || file[65] != 1) {
    *fault = std::to_string(file[3]) + " bits in " + std::to_string(file[65]) +
             " planes, expected 8 bits in one plane (256 colours)";
    return false;
  }
  const long long width = static_cast<long long>(Le16(file, 8)) - Le16(file, 4) + 1;
  const long long height = static_cast<long long>(Le16(file, 10)) - Le16(file, 6) + 1;
  if (width != kWidth || height != kHeight) {
    *fault = SizeFault(width, height);
    return false;
  }
  // Rows are padded to an even length at most; a little more is let pass, not the 64 KiB a
  // row could claim, which would only cost time.
  constexpr size_t kMostRowBytes = kWidth + 16;
  const size_t line = Le16(file, 66);
  if (line < kWidth || line > kMostRowBytes) {
    *fault = std::to_string(line) + " bytes a row, expected 320 for 320 pixels";
    return false;
  }
  const size_t palette_at = file.size() - kPaletteBytes;
  if (file[palette_at - 1] != 0x0C) {
    *fault = "no 256-colour palette at the end (no 0Ch before the last 768 bytes)";
    return false;
  }
  size_t at = kHeader;
  const size_t total = line * kHeight;
  for (size_t done = 0; done < total;) {
    if (at >= palette_at - 1) {
      *fault = "the picture data ends after " + std::to_string(done / line) + " of 200 rows";
      return false;
    }
    uint8_t value = file[at++];
    size_t count = 1;
    if ((value & 0xC0) == 0xC0) {
      count = value & 0x3F;
      if (at >= palette_at - 1) continue;  // reported above, on the next round
      value = file[at++];
    }
    for (; count > 0 && done < total; --count, ++done) {
      const size_t x = done % line;
      if (x < kWidth) pair->pixels[done / line * kWidth + x] = value;
    }
  }
  NarrowPalette(&file[palette_at], 256, 3, false, pair);
  return true;
}

// BMP's RLE8, rows from the bottom up: a count and an index is a run; 0 and 0 ends a row,
// 0 and 1 the picture, 0 and 2 moves right and up by the next two bytes; 0 and n >= 3 is n
// indices as they stand, padded to an even length. Pixels no run reaches are index 0. A run
// past the picture's edge, or data that stops before the end mark, is refused: the picture
// would not be the one that was written.
bool DecodeRunLength8(std::span<const uint8_t> data, Pair* pair, std::string* fault) {
  pair->pixels.fill(0);
  size_t at = 0, x = 0, row = 0;  // row 0 is the bottom one
  auto fits = [&](size_t count) {
    if (row < kHeight && x + count <= kWidth) return true;
    *fault = "a run goes past the edge of the picture";
    return false;
  };
  auto ended = [&]() {
    *fault = "the run-length data ends before its end mark";
    return false;
  };
  while (true) {
    if (data.size() - at < 2) return ended();
    const uint8_t count = data[at], value = data[at + 1];
    at += 2;
    uint8_t* line = &pair->pixels[(kHeight - 1 - std::min<size_t>(row, kHeight - 1)) * kWidth];
    if (count > 0) {
      if (!fits(count)) return false;
      std::fill_n(line + x, count, value);
      x += count;
    } else if (value == 0) {
      x = 0;
      ++row;
    } else if (value == 1) {
      return true;
    } else if (value == 2) {
      if (data.size() - at < 2) return ended();
      x += data[at];
      row += data[at + 1];
      at += 2;
      if (x > kWidth || row > kHeight) return fits(1);
    } else {
      if (data.size() - at < value) return ended();
      if (!fits(value)) return false;
      std::copy_n(&data[at], value, line + x);
      x += value;
      at += std::min<size_t>(data.size() - at, value + (value & 1u));
    }
  }
}

// File header (14 bytes), an info header of 40 bytes or one of its longer successors, the
// colour table (blue, green, red, unused), the rows padded to four bytes, bottom-up unless
// the height is negative; or the rows run-length coded (RLE8), as ImageMagick writes them.
bool ReadBmp(std::span<const uint8_t> file, Pair* pair, std::string* fault) {
  constexpr size_t kFileHeader = 14;
  if (file.size() < kFileHeader + 40) {
    *fault = "too short for a BMP";
    return false;
  }
  const uint32_t info_size = Le32(file, 14);
  if (info_size < 40 || info_size > file.size() - kFileHeader) {
    *fault = "BMP info header of " + std::to_string(info_size) +
             " bytes, expected 40 or more (a Windows BMP)";
    return false;
  }
  const auto width = static_cast<int32_t>(Le32(file, 18));
  const auto height = static_cast<int32_t>(Le32(file, 22));
  const bool top_down = height < 0;
  const long long rows = top_down ? -static_cast<long long>(height) : height;
  if (width != kWidth || rows != kHeight) {
    *fault = SizeFault(width, rows);
    return false;
  }
  const uint32_t bits = Le16(file, 28), compression = Le32(file, 30);
  if (bits != 8) {
    *fault = std::to_string(bits) + " bits a pixel, expected 8 (256 colours)";
    return false;
  }
  constexpr uint32_t kUncompressed = 0, kRunLength8 = 1;
  if (compression != kUncompressed && compression != kRunLength8) {
    *fault = "compressed (method " + std::to_string(compression) +
             "), expected an uncompressed or RLE8 BMP";
    return false;
  }
  if (compression == kRunLength8 && top_down) {
    *fault = "run-length coded from the top down, which BMP does not allow";
    return false;
  }
  uint32_t colours = Le32(file, 46);
  if (colours == 0) colours = 256;
  if (colours > 256) {
    *fault = std::to_string(colours) + " colours in the table, more than 256";
    return false;
  }
  const size_t table_at = kFileHeader + info_size;
  const uint32_t data_at = Le32(file, 10);
  constexpr size_t kStride = (kWidth + 3) / 4 * 4;
  if (table_at + size_t{colours} * 4 > file.size() || data_at < table_at + size_t{colours} * 4 ||
      data_at > file.size() ||
      (compression == kUncompressed && file.size() - data_at < kStride * kHeight)) {
    *fault = "the colour table or the rows lie outside the file";
    return false;
  }
  NarrowPalette(&file[table_at], colours, 4, true, pair);
  if (compression == kRunLength8) return DecodeRunLength8(file.subspan(data_at), pair, fault);
  for (int y = 0; y < kHeight; ++y) {
    const size_t from = data_at + kStride * static_cast<size_t>(top_down ? y : kHeight - 1 - y);
    std::memcpy(&pair->pixels[static_cast<size_t>(y) * kWidth], &file[from], kWidth);
  }
  return true;
}

struct PngSource {
  std::span<const uint8_t> file;
  size_t at = 0;
  char message[200] = "";
};

void ReadFromSpan(png_structp png, png_bytep out, size_t count) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (count > source->file.size() - source->at) png_error(png, "the file ends too soon");
  std::memcpy(out, source->file.data() + source->at, count);
  source->at += count;
}

void KeepError(png_structp png, png_const_charp message) {
  auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
  std::snprintf(source->message, sizeof source->message, "%s", message);
  png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

// libpng's own reader, with only plain data in scope across its long jump. Indices of fewer
// bits are unpacked to a byte each; the palette is taken as it stands (PLTE), whatever
// colour space chunks say.
bool DecodePng(PngSource* source, Pair* pair) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, source, KeepError, IgnoreWarning);
  if (!png) {
    std::snprintf(source->message, sizeof source->message, "libpng could not start");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  png_bytep rows[kHeight];
  for (int y = 0; y < kHeight; ++y) rows[y] = &pair->pixels[static_cast<size_t>(y) * kWidth];
  volatile bool read = false;
  if (info && setjmp(png_jmpbuf(png)) == 0) {
    png_set_read_fn(png, source, ReadFromSpan);
    png_set_user_limits(png, 4096, 4096);
    png_set_chunk_malloc_max(png, kMostPictureBytes);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int type = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    png_colorp palette = nullptr;
    int entries = 0;
    if (width != kWidth || height != kHeight) {
      std::snprintf(source->message, sizeof source->message, "%u x %u, expected 320 x 200",
                    static_cast<unsigned>(width), static_cast<unsigned>(height));
    } else if (type != PNG_COLOR_TYPE_PALETTE) {
      std::snprintf(source->message, sizeof source->message,
                    "not an indexed PNG (colour type %d), expected a palette of colours", type);
    } else if (png_get_PLTE(png, info, &palette, &entries) != PNG_INFO_PLTE) {
      std::snprintf(source->message, sizeof source->message, "an indexed PNG without PLTE");
    } else {
      if (depth < 8) png_set_packing(png);
      png_set_interlace_handling(png);
      png_read_update_info(png, info);
      pair->palette.fill(0);
      for (int i = 0; i < entries && i < 256; ++i) {
        pair->palette[3 * i] = Narrow(palette[i].red);
        pair->palette[3 * i + 1] = Narrow(palette[i].green);
        pair->palette[3 * i + 2] = Narrow(palette[i].blue);
      }
      png_read_image(png, rows);
      png_read_end(png, nullptr);
      read = true;
    }
  }
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  return read;
}

bool ReadPng(std::span<const uint8_t> file, Pair* pair, std::string* fault) {
  PngSource source;
  source.file = file;
  if (DecodePng(&source, pair)) return true;
  *fault = source.message[0] ? source.message : "not a PNG libpng reads";
  return false;
}

}  // namespace

std::optional<PictureKind> KindOf(std::span<const uint8_t> file) {
  if (file.size() >= 8 && std::equal(kPngSignature, kPngSignature + 8, file.begin())) {
    return PictureKind::kPng;
  }
  if (file.size() >= 2 && file[0] == 'B' && file[1] == 'M') return PictureKind::kBmp;
  if (file.size() >= 4 && file[0] == 0x0A && file[1] <= 5 && file[2] <= 1) {
    return PictureKind::kPcx;
  }
  return std::nullopt;
}

bool ReadPicture(std::span<const uint8_t> file, Pair* pair, std::string* fault) {
  const std::optional<PictureKind> kind = KindOf(file);
  if (!kind) {
    *fault = "not a PCX, BMP or PNG file";
    return false;
  }
  switch (*kind) {
    case PictureKind::kPcx:
      return ReadPcx(file, pair, fault);
    case PictureKind::kBmp:
      return ReadBmp(file, pair, fault);
    case PictureKind::kPng:
      return ReadPng(file, pair, fault);
  }
  return false;
}

}  // namespace bld2png
