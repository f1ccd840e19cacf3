// The whole program on a 2,048 x 2,048 GIF through the piped front-end: start-up, the
// dialogue's answers, the decode into TEMP.RAW, the 200-row pass and the saved pair, beside
// giflib only decoding the same file, in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>

#include "app/startup.h"
#include "frontend/piped.h"
#include "tests/gif_fixtures.h"

#ifdef MODE13_HAVE_GIFLIB
#include <gif_lib.h>
#endif

namespace mode13 {
namespace {

namespace fs = std::filesystem;

// A photo-like picture: smooth gradients with some texture, so that the LZW codes are as
// varied as a real photograph's.
giftest::Bytes PhotoLikeGif(int width, int height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double v = 128 + 60 * std::sin(x / 97.0) * std::cos(y / 53.0) + 40 * std::sin((x + y) / 31.0) +
                 ((x * 7 + y * 13) % 11);
      pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(std::fmin(255, std::fmax(0, v)));
    }
  }
  return giftest::MakeGif(width, height, pixels, 8);
}

const fs::path& BigGif() {
  static const fs::path path = [] {
    fs::path p = fs::temp_directory_path() / "mode13-bench-2048.gif";
    if (!fs::exists(p)) giftest::WriteFile(p, PhotoLikeGif(2048, 2048));
    return p;
  }();
  return path;
}

// One run of the program with its answers piped in and its screens thrown away.
int ConvertThroughPipe(const std::string& answers) {
  int keys[2];
  if (pipe(keys) != 0) return -1;
  if (write(keys[1], answers.data(), answers.size()) != static_cast<ssize_t>(answers.size())) {
    return -1;
  }
  close(keys[1]);
  int screens = open("/dev/null", O_WRONLY);
  int status;
  {
    auto frontend = OpenPipedFrontend(keys[0], screens);
    Machine machine(*frontend, std::make_unique<UnpacedClock>());
    State state(machine);
    status = RunConverter(state);
    frontend->Finish(machine);
  }
  close(keys[0]);
  close(screens);
  return status;
}

void BM_WholeConversion(benchmark::State& state, const char* method) {
  const fs::path gif = BigGif();
  giftest::ScratchDir dir;
  fs::copy_file(gif, "photo.gif");
  const std::string answers = std::string(" \nphoto\npic\n") + method + "\ny\n";
  using Clock = std::chrono::steady_clock;
  double ours = 0, giflib = 0;
  for (auto _ : state) {
    for (const char* leftover : {"temp.raw", "pic.BLD", "pic.PLT"}) fs::remove(leftover);
    auto t0 = Clock::now();
    if (ConvertThroughPipe(answers) != 0) state.SkipWithError("the conversion failed");
    auto t1 = Clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
#ifdef MODE13_HAVE_GIFLIB
    int error = 0;
    GifFileType* g = DGifOpenFileName(gif.c_str(), &error);
    if (g != nullptr) {
      DGifSlurp(g);
      benchmark::DoNotOptimize(g->SavedImages);
      DGifCloseFile(g, &error);
    }
    giflib += std::chrono::duration<double>(Clock::now() - t1).count();
#endif
  }
  state.counters["conversion_ms"] = 1000 * ours / state.iterations();
  if (giflib > 0) {
    state.counters["giflib_decode_ms"] = 1000 * giflib / state.iterations();
    // Target: at most 1.5.
    state.counters["ratio_to_giflib_decode"] = ours / giflib;
  }
}

BENCHMARK_CAPTURE(BM_WholeConversion, interpolation, "i")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WholeConversion, averaging, "c")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mode13
