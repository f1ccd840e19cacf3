// SPDX-License-Identifier: GPL-3.0-or-later
// The colour-averaging pass over a 640 x 480 picture, with the cached nearest-colour search and
// with the full search over all 256 entries for every pixel.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "app/startup.h"
#include "frontend/scripted.h"
#include "machine/machine.h"
#include "machine/pc/clock.h"
#include "scale/average.h"
#include "scale/colour_search.h"

namespace mode13 {
namespace {

constexpr int kWidth = 640, kHeight = 480;

// A machine with its buffers, a photo-like 640 x 480 picture of palette indices and its
// 256-colour palette: smooth colour fields with grain, the palette sampled from the picture's
// own colours so that it crowds where the picture's colours do, as a quantiser's would.
struct Picture {
  Picture() : machine(fe, std::make_unique<VirtualClock>()), s(machine) {
    ObtainBuffers(s);
    ClearBuffers(s);
    PublishBufferAddresses(s);

    std::mt19937 random(2024);
    std::normal_distribution<double> grain(0.0, 1.5);
    std::vector<std::array<uint8_t, 3>> colours(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const double u = x / double{kWidth}, v = y / double{kHeight};
        const double field[3] = {32 + 24 * std::sin(5.1 * u + 2.0 * v) + 6 * std::sin(23 * u * v),
                                 30 + 20 * std::sin(3.3 * v - 1.7 * u + 1.0) + 8 * std::cos(17 * u),
                                 28 + 26 * std::cos(4.2 * u * v + 2.4 * v) + 5 * std::sin(29 * v)};
        for (int c = 0; c < 3; ++c) {
          colours[y * kWidth + x][c] =
              static_cast<uint8_t>(std::clamp(std::lround(field[c] + grain(random)), 0L, 63L));
        }
      }
    }
    uint8_t* palette = Far(s, s.PaletteBuffer);
    std::uniform_int_distribution<int> pixel(0, kWidth * kHeight - 1);
    for (int i = 0; i < 256; ++i) std::memcpy(palette + 3 * i, colours[pixel(random)].data(), 3);
    LoadSearchPalette(s, s.PaletteBuffer.segment, s.PaletteBuffer.offset);
    image.resize(kWidth * kHeight);
    for (int i = 0; i < kWidth * kHeight; ++i) {
      image[i] = FindNearestColour(s.scale, colours[i][0], colours[i][1], colours[i][2]);
    }
  }

  // One conversion's worth of work: the search tables loaded, then 200 output rows, each
  // made from three consecutive image rows as the run reads them.
  void Pass(bool plain) {
    s.scale.plain_search = plain;
    LoadSearchPalette(s, s.PaletteBuffer.segment, s.PaletteBuffer.offset);
    int16_t width = kWidth, level = 2;
    for (int16_t row = 0; row < 200; ++row) {
      const int record = std::min(kHeight * (row + 1) / 200, kHeight - level + 1);
      std::memcpy(Far(s, s.SourceRow), image.data() + (record - 1) * kWidth, 3 * kWidth);
      ScaleRowAveraged(s, s.PictureBuffer.segment, s.PictureBuffer.offset, s.SourceRow.segment,
                       s.SourceRow.offset, s.PaletteBuffer.segment, s.PaletteBuffer.offset, width,
                       row, level);
    }
  }

  std::vector<uint8_t> Output() {
    const uint8_t* p = Far(s, s.PictureBuffer);
    return {p, p + kPictureBufferBytes};
  }

  ScriptedFrontend fe;
  Machine machine;
  State s;
  std::vector<uint8_t> image;
};

Picture& Shared() {
  static Picture picture;
  return picture;
}

// What the full search's runs measured, for the cached runs to compare with.
double plain_seconds_per_pass = 0;
std::vector<uint8_t> plain_output;

double TimePass(bool plain) {
  const auto start = std::chrono::steady_clock::now();
  Shared().Pass(plain);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_AveragingPassFullSearch(benchmark::State& state) {
  Picture& picture = Shared();
  double total = 0;
  for (auto _ : state) {
    const double seconds = TimePass(true);
    state.SetIterationTime(seconds);
    total += seconds;
  }
  plain_seconds_per_pass = total / static_cast<double>(state.iterations());
  plain_output = picture.Output();
}
BENCHMARK(BM_AveragingPassFullSearch)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_AveragingPassCachedSearch(benchmark::State& state) {
  Picture& picture = Shared();
  double total = 0;
  for (auto _ : state) {
    const double seconds = TimePass(false);
    state.SetIterationTime(seconds);
    total += seconds;
  }
  if (!plain_output.empty() && picture.Output() != plain_output) {
    state.SkipWithError("the cached search made another picture than the full search");
    return;
  }
  if (plain_seconds_per_pass > 0) {
    state.counters["speedup"] =
        plain_seconds_per_pass / (total / static_cast<double>(state.iterations()));
  }
}
BENCHMARK(BM_AveragingPassCachedSearch)->UseManualTime()->Unit(benchmark::kMillisecond);

// The most the cache can cost: every one of the 64 x 64 x 64 targets answered once.
void BM_AnswerEveryTarget(benchmark::State& state) {
  Picture& picture = Shared();
  State& s = picture.s;
  s.scale.plain_search = false;
  for (auto _ : state) {
    LoadSearchPalette(s, s.PaletteBuffer.segment, s.PaletteBuffer.offset);
    unsigned sum = 0;
    for (int n = 0; n < 64 * 64 * 64; ++n) {
      sum += FindNearestColour(s.scale, static_cast<uint8_t>(n >> 12),
                               static_cast<uint8_t>(n >> 6 & 63), static_cast<uint8_t>(n & 63));
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_AnswerEveryTarget)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mode13
