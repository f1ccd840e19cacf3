// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzing huewiden's readers, one target per reader (HUEWIDEN_FUZZ_READER picks it): each
// input is read from memory as a file of its size. A refusal is a fine ending; a sanitizer's
// fault, more heap held at once than a file of its size can justify (MostHeld), an uncaught
// exception or a picture that breaks its own invariants is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "fuzz/peak.h"
#include "tools/huewiden/palettefile.h"
#include "tools/huewiden/read.h"

namespace {

using namespace huewiden;

void Check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "broken picture: %s\n", what);
    std::abort();
  }
}

#if HUEWIDEN_FUZZ_READER != 5
// The most heap one input may make its reader hold: what the format can pack into a byte
// decides how many pixels a file of this size can really hold (a small picture is always
// allowed), the cap on pixels caps them, and each pixel may take a few copies on its way:
// the decoder's own rows or surface, the picture's colours and its transparency mask.
constexpr uint64_t kSmallPicture = uint64_t{1} << 20;
constexpr uint64_t kBytesPerPixel = 16;

uint64_t MostPixels(uint64_t size, double pixels_per_byte) {
  const double pixels = static_cast<double>(size) * pixels_per_byte;
  return pixels >= static_cast<double>(kMaxPixels)
             ? kMaxPixels
             : std::min(kMaxPixels, static_cast<uint64_t>(pixels) + kSmallPicture);
}

uint64_t MostHeld(uint64_t size) {
  using mode13::fuzz::KiB;
  using mode13::fuzz::MiB;
  constexpr uint64_t kLibrary = KiB(512);  // a library's own state: zlib's window and tables
  uint64_t pixels = 0;
  uint64_t beside = 0;
#if HUEWIDEN_FUZZ_READER == 1
  // Deflate makes at most 1,032 bytes of each byte, 8 pixels of a byte at 1 bit a pixel.
  pixels = MostPixels(size, 1032.0 * 8);
#elif HUEWIDEN_FUZZ_READER == 2
  // Each 8 x 8 block costs at least a bit of Huffman code: 512 pixels a byte for a picture
  // decoded scan by scan as it is read. A progressive picture's coefficients are all held at
  // once, 128 bytes a block, and arithmetic coding can make a block cost far less than a bit:
  // such a picture may have 64 MiB of them whatever its size, or 4,096 bytes for each of its
  // bytes, up to 256 MiB; beside them its pixels, the colours of at most one for each two
  // bytes of coefficients, and a row.
  const uint64_t coefficients = std::min(MiB(256), std::max(MiB(64), 4096 * size));
  const uint64_t progressive = coefficients + 4 * std::min(kMaxPixels, coefficients / 2);
  beside = std::max(MostPixels(size, 512) * kBytesPerPixel, progressive);
#elif HUEWIDEN_FUZZ_READER == 3
  // An LZW code of 12 bits stands for at most 4,096 pixels.
  pixels = MostPixels(size, 4096.0 * 8 / 12);
#elif HUEWIDEN_FUZZ_READER == 4
  // Run-length coding makes at most 255 pixels of two bytes; plain rows at most 8 of a byte.
  pixels = MostPixels(size, 255.0 / 2);
#endif
  return mode13::fuzz::kSmallAllocations + kLibrary + 2 * size + pixels * kBytesPerPixel + beside;
}

void CheckPicture(const Picture& picture) {
  Check(picture.width > 0 && picture.height > 0, "a size of no pixels");
  Check(picture.PixelCount() <= kMaxPixels, "more pixels than the limit");
  const size_t count = picture.PixelCount();
  Check(picture.pixels.size() == count * (picture.indexed ? 1 : 3), "pixel bytes");
  Check(picture.clear.empty() || picture.clear.size() == count, "transparency mask");
  if (picture.indexed) {
    Check(!picture.palette.empty() && picture.palette.size() <= 256, "palette size");
    for (uint8_t index : picture.pixels) Check(index < picture.palette.size(), "index past table");
  }
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
#if HUEWIDEN_FUZZ_READER == 5
  // A palette file is read whole (up to 1 MiB) and cut into lines: a line's string for each
  // byte at most, in a vector that may double.
  const mode13::fuzz::HeapBound bound(mode13::fuzz::kSmallAllocations + 128 * size,
                                      "the palette-file target");
#else
  const mode13::fuzz::HeapBound bound(MostHeld(size), "the picture reader's target");
#endif
#if HUEWIDEN_FUZZ_READER == 5
  // The first byte chooses the name's extension, which chooses the format or leaves it to
  // the content.
  static const char* const kNames[] = {"fuzz.plt", "fuzz.gpl", "fuzz.act", "fuzz.pal", "fuzz"};
  const char* name = kNames[data[0] % 5];
  ++data;
  if (--size == 0) return 0;
#endif
  std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!file) return 0;
  try {
#if HUEWIDEN_FUZZ_READER == 5
    const std::vector<Rgb> palette = ReadPaletteFrom(file, size, name);
    Check(!palette.empty() && palette.size() <= 256, "palette size");
#else
    ReadOptions options;
    options.frame = 1 + (size & 1);  // a second frame half of the time
#if HUEWIDEN_FUZZ_READER == 1
    CheckPicture(ReadPng(file, size, options));
#elif HUEWIDEN_FUZZ_READER == 2
    CheckPicture(ReadJpeg(file, size, options));
#elif HUEWIDEN_FUZZ_READER == 3
    CheckPicture(ReadGif(file, size, options));
#elif HUEWIDEN_FUZZ_READER == 4
    CheckPicture(ReadBmp(file, size, options));
#else
#error "HUEWIDEN_FUZZ_READER is 1 (PNG), 2 (JPEG), 3 (GIF), 4 (BMP) or 5 (palette files)"
#endif
#endif
  } catch (const Refusal&) {
  }
  std::fclose(file);
  return 0;
}
