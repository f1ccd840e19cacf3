// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program on a 2,048 x 2,048 GIF through the piped front-end: start-up, the
// dialogue's answers, the decode into TEMP.RAW, the 200-row pass and the saved pair, beside
// giflib only decoding the same file, in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/startup.h"
#include "bench/photo_gif.h"
#include "bench/process.h"
#include "bench/wuffs_gif.h"
#include "frontend/piped.h"
#include "tests/gif_fixtures.h"

#ifdef MODE13_HAVE_GIFLIB
#include <gif_lib.h>
#endif

namespace mode13 {
namespace {

namespace fs = std::filesystem;

const fs::path& BigGif() {
  return bench::BigPhotoGif();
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
    Machine machine(*frontend, std::make_unique<UnwatchedClock>());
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
  state.counters["conversion_ms"] = 1000 * ours / static_cast<double>(state.iterations());
  if (giflib > 0) {
    state.counters["giflib_decode_ms"] = 1000 * giflib / static_cast<double>(state.iterations());
    // Target: at most 1.5.
    state.counters["ratio_to_giflib_decode"] = ours / giflib;
  }
}

BENCHMARK_CAPTURE(BM_WholeConversion, interpolation, "i")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WholeConversion, averaging, "c")->Unit(benchmark::kMillisecond);

// A "Vm...:" line of /proc/self/status, in KiB.
long StatusKib(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  }
  return -1;
}

// How far, in KiB, the resident memory of a child rises while it converts the GIF with
// colour averaging; -1 when the conversion failed.
long GrowthWhileConverting(const fs::path& gif) {
  int result[2];
  if (pipe(result) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak counts from here
    const long start = StatusKib("VmRSS:");
    long growth = -1;
    {
      giftest::ScratchDir dir;
      fs::copy_file(gif, "photo.gif");
      if (ConvertThroughPipe(" \nphoto\npic\nc\ny\n") == 0) growth = StatusKib("VmHWM:") - start;
    }
    (void)!write(result[1], &growth, sizeof growth);
    _exit(0);
  }
  close(result[1]);
  long growth = -1;
  if (read(result[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  close(result[0]);
  waitpid(child, nullptr, 0);
  return growth;
}

// Peak memory of the whole conversion does not grow with the image's height: three rows of
// the image are in memory at a time, the rest stays in TEMP.RAW.
void BM_PeakMemory(benchmark::State& state) {
  giftest::ScratchDir dir;
  auto banded = [](unsigned height) {
    auto pixel = [](size_t i) {
      return static_cast<int>(((i % 2048 >> 4) + (i / 2048 >> 3)) & 0xFF);
    };
    return giftest::Header(2048, height) + giftest::Descriptor(0, 0, 2048, height) + "\x08" +
           giftest::Subblocks(giftest::LzwEncode(size_t{2048} * height, 8, pixel)) + ";";
  };
  giftest::WriteFile(dir.path() / "short.gif", banded(300));
  giftest::WriteFile(dir.path() / "tall.gif", banded(30000));
  long short_kib = 0, tall_kib = 0;
  for (auto _ : state) {
    short_kib = GrowthWhileConverting(dir.path() / "short.gif");
    tall_kib = GrowthWhileConverting(dir.path() / "tall.gif");
  }
  if (short_kib < 0 || tall_kib < 0) state.SkipWithError("a conversion failed");
  state.counters["peak_kib_2048x300"] = static_cast<double>(short_kib);
  state.counters["peak_kib_2048x30000"] = static_cast<double>(tall_kib);
}

BENCHMARK(BM_PeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same conversion as a whole process, as a user runs it, with its answers piped in: a
// 2,048 x 2,048 picture beside giflib's bare decode of the same file, and a 320 x 200 one
// beside the program's start-up (the process answering an empty input), each pair in the same
// loop.
void BM_ProcessConversion(benchmark::State& state, int size) {
  giftest::ScratchDir dir;
  if (size == 2048) {
    fs::copy_file(BigGif(), "photo.gif");
  } else {
    giftest::WriteFile("photo.gif", bench::PhotoLikeGif(size, size * 5 / 8));
  }
  std::ofstream("answers") << " \nphoto\npic\ni\ny\n";
  const auto clear = [] {
    for (const auto& entry : fs::directory_iterator(".")) {
      const std::string name = entry.path().filename().string();
      if (name != "photo.gif" && name != "answers") fs::remove(entry.path());
    }
  };
  double ours = 0, yardstick = 0;
  for (auto _ : state) {
    clear();
    const bench::ProcessRun run = bench::RunProcess({MODE13_BINARY}, "answers");
    if (run.status != 0 || !fs::exists("pic.BLD")) {
      state.SkipWithError("the conversion failed");
      break;
    }
    ours += run.seconds;
    if (size == 2048) {
#ifdef MODE13_HAVE_GIFLIB
      const auto t0 = std::chrono::steady_clock::now();
      int error = 0;
      GifFileType* g = DGifOpenFileName("photo.gif", &error);
      if (g != nullptr) {
        DGifSlurp(g);
        benchmark::DoNotOptimize(g->SavedImages);
        DGifCloseFile(g, &error);
      }
      yardstick += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
#endif
    } else {
      yardstick += bench::RunProcess({MODE13_BINARY}, "/dev/null").seconds;
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["process_ms"] = 1000 * ours / n;
  if (yardstick <= 0) return;
  if (size == 2048) {
    state.counters["giflib_decode_ms"] = 1000 * yardstick / n;
    // Target: at most 0.6.
    state.counters["ratio_to_giflib_decode"] = ours / yardstick;
  } else {
    state.counters["startup_ms"] = 1000 * yardstick / n;
    // Target: at most 2.
    state.counters["ratio_to_startup"] = ours / yardstick;
  }
}

BENCHMARK_CAPTURE(BM_ProcessConversion, 2048x2048, 2048)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProcessConversion, 320x200, 320)->UseRealTime()->Unit(benchmark::kMillisecond);

// `mode13 --batch -q -m i` on a large picture of each kind, as a process: start-up, the
// decode into TEMP.RAW with its writes, the pass reading it back, the saved pair and the
// end, beside Wuffs' bare decode of the same file from memory to memory, and beside the
// program's fixed cost (the process answering an empty input: start-up, its first screen,
// its end), which no picture makes smaller. The three take turns going first, so that the
// ratios are taken under the same load; the figures are the medians of the turns. The pictures are made by bench/make_process_set.py
// into the directory MODE13_PROCESS_SET names (`make bench` makes them in
// build-release/process-set).
void BM_BatchProcess(benchmark::State& state, const fs::path& gif) {
  giftest::ScratchDir dir;
  fs::copy_file(gif, "picture.gif");
  const giftest::Bytes file = giftest::ReadFile(gif);
  const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
  uint32_t width = 0, height = 0;
  if (WuffsGifSize(bytes, file.size(), &width, &height) == 0) {
    state.SkipWithError("Wuffs does not read the picture");
    return;
  }
  std::vector<uint8_t> pixels(size_t{width} * height);
  const std::vector<std::string> argv = {MODE13_BINARY, "--batch", "-q", "-m", "i",
                                         "picture.gif"};
  const auto clear = [] {
    for (const auto& entry : fs::directory_iterator(".")) {
      if (entry.path().filename() != "picture.gif") fs::remove(entry.path());
    }
  };
  using Clock = std::chrono::steady_clock;
  // Each turn's time, so that the figures are medians: on a shared machine a run now and
  // then waits many times its length for a processor, which a mean would carry.
  std::vector<double> ours, wuffs, fixed;
  int first = 0;
  for (auto _ : state) {
    for (int turn = 0; turn < 3; ++turn) {
      switch ((first + turn) % 3) {
        case 0: {
          clear();
          const bench::ProcessRun run = bench::RunProcess(argv, "/dev/null");
          if (run.status != 0 || !fs::exists("picture.BLD")) {
            state.SkipWithError("the conversion failed");
            return;
          }
          ours.push_back(run.seconds);
          break;
        }
        case 1: {
          const auto start = Clock::now();
          if (WuffsGifDecode(bytes, file.size(), pixels.data(), pixels.size()) != 0) {
            state.SkipWithError("Wuffs failed");
            return;
          }
          benchmark::DoNotOptimize(pixels.data());
          wuffs.push_back(std::chrono::duration<double>(Clock::now() - start).count());
          break;
        }
        default:
          fixed.push_back(bench::RunProcess({MODE13_BINARY}, "/dev/null").seconds);
      }
    }
    first = (first + 1) % 3;
  }
  const auto median = [](std::vector<double>& times) {
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
  };
  const double process = median(ours), decode = median(wuffs), floor = median(fixed);
  state.counters["process_ms"] = 1000 * process;
  state.counters["wuffs_decode_ms"] = 1000 * decode;
  state.counters["startup_ms"] = 1000 * floor;
  // Target: at most 1.5.
  state.counters["ratio_to_wuffs"] = process / decode;
  // The same with the fixed cost taken out: what the picture itself costs.
  state.counters["ratio_less_startup"] = (process - floor) / decode;
}

[[maybe_unused]] const bool kBatchProcessRegistered = [] {
  const char* set = std::getenv("MODE13_PROCESS_SET");
  std::error_code error;
  if (set == nullptr || !fs::is_directory(set, error)) return false;
  std::vector<fs::path> pictures;
  for (const auto& entry : fs::directory_iterator(set, error)) {
    if (entry.path().extension() == ".gif") pictures.push_back(fs::absolute(entry.path()));
  }
  std::sort(pictures.begin(), pictures.end());
  for (const fs::path& picture : pictures) {
    const std::string title = "BatchProcess/" + picture.stem().string();
    benchmark::RegisterBenchmark(title.c_str(), [picture](benchmark::State& state) {
      BM_BatchProcess(state, picture);
    })->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
  }
  return true;
}();

}  // namespace
}  // namespace mode13
