// SPDX-License-Identifier: GPL-3.0-or-later
#include "backin.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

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

uint32_t Be16(std::span<const uint8_t> file, size_t at) {
  return uint32_t{file[at]} << 8 | file[at + 1];
}
uint32_t Be32(std::span<const uint8_t> file, size_t at) {
  return Be16(file, at) << 16 | Be16(file, at + 2);
}

bool IsId(std::span<const uint8_t> file, size_t at, std::string_view id) {
  return at <= file.size() && file.size() - at >= 4 &&
         std::equal(id.begin(), id.end(), file.begin() + static_cast<ptrdiff_t>(at));
}

// ByteRun1 (PackBits): n of 0..127 is n + 1 bytes as they stand, n of -127..-1 the next
// byte 1 - n times, -128 nothing. Fills `out` from `data` at `at`; false when the data ends
// first.
bool UnpackRun1(std::span<const uint8_t> data, size_t* at, std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    if (*at >= data.size()) return false;
    const auto n = static_cast<int8_t>(data[(*at)++]);
    if (n >= 0) {
      const size_t count = std::min<size_t>(static_cast<size_t>(n) + 1, out.size() - done);
      if (data.size() - *at < count) return false;
      std::copy_n(&data[*at], count, &out[done]);
      *at += static_cast<size_t>(n) + 1;  // the bytes past the row are not ours to use
      done += count;
    } else if (n != -128) {
      if (*at >= data.size()) return false;
      const size_t count = std::min<size_t>(1 - static_cast<int>(n), out.size() - done);
      std::fill_n(&out[done], count, data[(*at)++]);
      done += count;
    }
  }
  return true;
}

// An IFF picture: FORM PBM (DeluxePaint's chunky one, a byte an index) or FORM ILBM (up to
// eight bitplanes, interleaved row by row, the leftmost pixel in each byte's top bit, an
// ILBM's mask plane skipped). BMHD, CMAP and BODY are read; other chunks are passed over,
// except a CAMG saying HAM or extra-half-brite, whose indices are not colours of the
// palette.
bool ReadIff(std::span<const uint8_t> file, Pair* pair, std::string* fault) {
  if (file.size() < 12) {
    *fault = "too short for an IFF file";
    return false;
  }
  const bool planar = IsId(file, 8, "ILBM");
  const size_t end = std::min<size_t>(file.size(), size_t{8} + Be32(file, 4));
  std::span<const uint8_t> header, colours, body;
  // A FORM shorter than its own header, or an odd chunk padded past the FORM's end, leaves
  // `at` beyond `end`.
  for (size_t at = 12; at <= end && end - at >= 8;) {
    const size_t size = Be32(file, at + 4);
    if (size > end - at - 8) {
      *fault = "a chunk goes past the end of the file";
      return false;
    }
    const std::span<const uint8_t> data = file.subspan(at + 8, size);
    if (IsId(file, at, "BMHD")) header = data;
    if (IsId(file, at, "CMAP")) colours = data;
    if (IsId(file, at, "BODY")) body = data;
    if (IsId(file, at, "CAMG") && size >= 4 && (Be32(data, 0) & 0x880) != 0) {
      *fault = "a HAM or extra-half-brite picture, whose indices are not palette colours";
      return false;
    }
    at += 8 + size + (size & 1);
  }
  if (header.size() < 20 || body.empty()) {
    *fault = "no BMHD or no BODY chunk";
    return false;
  }
  const uint32_t width = Be16(header, 0), height = Be16(header, 2);
  if (width != kWidth || height != kHeight) {
    *fault = SizeFault(width, height);
    return false;
  }
  const uint8_t planes = header[8], masking = header[9], compression = header[10];
  if (planar ? planes < 1 || planes > 8 : planes != 8) {
    *fault = std::to_string(planes) + " bitplanes, expected " + (planar ? "1 to 8" : "8");
    return false;
  }
  if (compression > 1) {
    *fault = "compression " + std::to_string(compression) + ", expected none or ByteRun1";
    return false;
  }
  const bool mask_plane = masking == 1;
  if (mask_plane && !planar) {
    *fault = "a chunky picture with a mask plane";
    return false;
  }
  // Rows of both kinds are a whole number of 16-bit words.
  const size_t row_bytes = planar ? (kWidth + 15) / 16 * 2 : (kWidth + 1) / 2 * 2;
  const int stored_planes = planar ? planes + (mask_plane ? 1 : 0) : 1;
  std::vector<uint8_t> row(row_bytes);
  size_t at = 0;
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* pixels = &pair->pixels[static_cast<size_t>(y) * kWidth];
    if (planar) std::fill_n(pixels, kWidth, 0);
    for (int plane = 0; plane < stored_planes; ++plane) {
      if (compression == 1) {
        if (!UnpackRun1(body, &at, row)) {
          *fault = "the BODY ends after " + std::to_string(y) + " of 200 rows";
          return false;
        }
      } else {
        if (body.size() - at < row.size()) {
          *fault = "the BODY ends after " + std::to_string(y) + " of 200 rows";
          return false;
        }
        std::copy_n(&body[at], row.size(), row.begin());
        at += row.size();
      }
      if (!planar) {
        std::copy_n(row.begin(), kWidth, pixels);
      } else if (plane < planes) {
        for (size_t x = 0; x < kWidth; ++x) {
          const int bit = row[x / 8] >> (7 - x % 8) & 1;
          pixels[x] = static_cast<uint8_t>(pixels[x] | bit << plane);
        }
      }
    }
  }
  NarrowPalette(colours.data(), colours.size() / 3, 3, false, pair);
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
    // Text says nothing a pair keeps, and libpng would hold every text chunk ahead of the
    // pixels inflated, a thousand of them up to the chunk limit each: gigabytes from a file
    // of a few hundred KiB. They are skipped unread.
    static const png_byte kText[] = "tEXt\0zTXt\0iTXt";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kText, 3);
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
  if (IsId(file, 0, "FORM") && (IsId(file, 8, "PBM ") || IsId(file, 8, "ILBM"))) {
    return PictureKind::kIff;
  }
  return std::nullopt;
}

bool ReadPicture(std::span<const uint8_t> file, Pair* pair, std::string* fault) {
  const std::optional<PictureKind> kind = KindOf(file);
  if (!kind) {
    *fault = "not a PCX, BMP, PNG or IFF (PBM, ILBM) file";
    return false;
  }
  switch (*kind) {
    case PictureKind::kPcx:
      return ReadPcx(file, pair, fault);
    case PictureKind::kBmp:
      return ReadBmp(file, pair, fault);
    case PictureKind::kPng:
      return ReadPng(file, pair, fault);
    case PictureKind::kIff:
      return ReadIff(file, pair, fault);
  }
  return false;
}

}  // namespace bld2png
