// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzing huewiden's readers, one target per reader (HUEWIDEN_FUZZ_READER picks it): each
// input is read from memory as a file of its size. A refusal is a fine ending; a sanitizer's
// fault, a malloc beyond the fuzzer's limit, a peak of memory beyond kPeakLimitKiB, an
// uncaught exception or a picture that breaks its own invariants is a finding.
#include <sys/resource.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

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

// Without the sanitizers libFuzzer sees no single allocation (its -malloc_limit_mb works
// through their allocator's hooks), only the process's peak resident size, sampled once a
// second, and it blames whichever input runs at that moment: an input that took hundreds of
// MiB for a moment is then reported as a later, harmless one, which does not reproduce.
// The peak is checked after every input instead, so the input that raised it is the one
// reported. Under the address sanitizer its shadow memory counts in the peak, and its own
// allocator enforces the malloc limit, so the check is left to it there.
#if defined(__SANITIZE_ADDRESS__)
#define HUEWIDEN_FUZZ_PEAK_CHECK 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HUEWIDEN_FUZZ_PEAK_CHECK 0
#endif
#endif
#ifndef HUEWIDEN_FUZZ_PEAK_CHECK
#define HUEWIDEN_FUZZ_PEAK_CHECK 1
#endif

// The most the process may reach, the fuzzer's own memory included: the -rss_limit_mb that
// scripts/fuzz.sh gives these targets, so that the check here comes first and names the
// input.
void CheckPeak() {
#if HUEWIDEN_FUZZ_PEAK_CHECK
  constexpr long kPeakLimitKiB = 512L * 1024;
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) == 0 && usage.ru_maxrss > kPeakLimitKiB) {
    std::fprintf(stderr, "this input took the process to %ld MiB at its peak, more than %ld\n",
                 usage.ru_maxrss / 1024, kPeakLimitKiB / 1024);
    std::abort();
  }
#endif
}

#if HUEWIDEN_FUZZ_READER != 5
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
  CheckPeak();
  return 0;
}
