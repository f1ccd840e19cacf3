// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzing bld2png's readers. The first byte chooses what the rest is: even, a picture for
// --to-pair (PCX, BMP, PNG or IFF); odd, a picture pair, its first 64,007 bytes the .BLD and the
// rest the .PLT. Beyond the sanitizers' faults, a picture taken as a pair must come back
// unchanged from the PCX, BMP, PNG, PBM and ILBM written from that pair, and a pair taken must be
// written in every format without a refusal (when bit 1 of the first byte is set: the
// source files' text costs far more than the reading, and tells nothing new on each input).
// The page's preview of a pair must take the same pairs and show their colours. Nor may an
// input make them hold more heap than MostHeld allows.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "bld2png/backin.h"
#include "bld2png/formats.h"
#include "bld2png/pair.h"
#include "fuzz/peak.h"

namespace {

using namespace bld2png;

void Check(bool holds) {
  if (!holds) std::abort();
}

// The pair written as each picture format and read in again is the same pair.
void RoundTrip(const Pair& pair) {
  for (Format format : {Format::kPcx, Format::kBmp, Format::kPng, Format::kPbm, Format::kIlbm}) {
    std::vector<uint8_t> bytes;
    std::string fault;
    Check(Encode(format, pair, {}, &bytes, &fault));
    Pair back;
    Check(ReadPicture(bytes, &back, &fault));
    Check(back.pixels == pair.pixels);
    Check(back.palette == pair.palette);
  }
}

// What one input may hold: a few copies of the input; the largest chunk libpng is let
// allocate; the pair (as read, and as read back from a format) and one format's output at a
// time, the source-code formats' (a few characters a pixel) the largest, in a buffer that
// may double; and zlib's state for a PNG written or read.
uint64_t MostHeld(uint64_t size) {
  using mode13::fuzz::KiB;
  constexpr uint64_t kPair = 2 * kHeaderBytes + kPictureBytes + kPaletteBytes;
  constexpr uint64_t kLargestOutput = 8 * kPictureBytes;
  return mode13::fuzz::kSmallAllocations + 4 * size + kMostPictureBytes + 2 * kPair +
         2 * kLargestOutput + KiB(512);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const mode13::fuzz::HeapBound bound(MostHeld(size), "the bld2png target");
  const std::span<const uint8_t> rest(data + 1, size - 1);
  Pair pair;
  std::string fault;
  if ((data[0] & 1) == 0) {
    if (rest.size() > kMostPictureBytes) return 0;
    if (ReadPicture(rest, &pair, &fault)) {
      for (uint8_t v : pair.palette) Check(v < 64);
      RoundTrip(pair);
    } else {
      Check(!fault.empty());
    }
    return 0;
  }
  const size_t split = std::min(rest.size(), kHeaderBytes + kPictureBytes);
  // The page's preview reads a pair as bld2png does: the same files are a pair to both, and
  // each pixel shows its entry's widened colour.
  static std::array<uint8_t, rules::kPictureRgbaBytes> rgba;
  const bool shown = rules::PairToRgba(rest.first(split), rest.subspan(split), rgba);
  if (!ParseMemoryImage(rest.first(split), kPictureBytes, pair.pixels, &fault) ||
      !ParseMemoryImage(rest.subspan(split), kPaletteBytes, pair.palette, &fault)) {
    Check(!fault.empty());
    Check(!shown);
    return 0;
  }
  Check(shown);
  for (size_t i : {size_t{0}, size_t{kPictureBytes} - 1}) {
    for (size_t k = 0; k < 3; ++k) {
      Check(rgba[4 * i + k] == Widen(pair.palette[3 * size_t{pair.pixels[i]} + k]));
    }
    Check(rgba[4 * i + 3] == 255);
  }
  for (const FormatInfo& info : AllFormats()) {
    if ((data[0] & 2) == 0) break;
    std::vector<uint8_t> bytes;
    EncodeOptions options;
    options.symbol = SymbolFor("fuzz");
    Check(Encode(info.format, pair, options, &bytes, &fault));
    Check(!bytes.empty());
  }
  // Only the low six bits of a colour count; the rest of the pair comes back whole.
  for (uint8_t& v : pair.palette) v &= 0x3F;
  RoundTrip(pair);
  return 0;
}
