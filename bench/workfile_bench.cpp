// SPDX-License-Identifier: GPL-3.0-or-later
// Building TEMP.RAW as the converter does it, through the stand-in DOS on the host's disk:
// pre-sizing with one zero row per image row, back to the start, then each decoded row by a
// seek and a write of its own. Beside it the yardstick: the same number of bytes written
// once, in one pass of 61,440-byte writes, straight to the host. "Ungathered" is the DOS
// with every write sent to the host at once, to show what gathering saves; "Ratio" runs the
// DOS and the yardstick in turns in one loop.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/dos/dos.h"

namespace mode13 {
namespace {

namespace fs = std::filesystem;

// In a directory of its own, as a run's current directory would be: DOS looks a new name
// up ignoring case, which reads the directory.
std::string WorkPath() {
  static const std::string path = [] {
    fs::path dir = fs::temp_directory_path() / ("mode13-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    return (dir / "temp.raw").string();
  }();
  return path;
}

// The file is removed between runs outside the timing: what is measured is building it.
void RemoveUntimed(benchmark::State& state) {
  state.PauseTiming();
  unlink(WorkPath().c_str());
  state.ResumeTiming();
}

std::vector<uint8_t> Rows(size_t bytes) {
  std::vector<uint8_t> rows(bytes);
  uint32_t x = 12345;
  for (uint8_t& b : rows) {
    x = x * 1103515245 + 12345;
    b = static_cast<uint8_t>(x >> 24);
  }
  return rows;
}

// One pass of 61,440-byte writes straight to the host: the yardstick.
void WriteOnePass(const std::vector<uint8_t>& rows, benchmark::State& state) {
  constexpr size_t kChunk = 61440;
  int fd = open(WorkPath().c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
  for (size_t at = 0; at < rows.size(); at += kChunk) {
    const size_t n = std::min(kChunk, rows.size() - at);
    if (write(fd, rows.data() + at, n) != static_cast<ssize_t>(n)) state.SkipWithError("write");
  }
  close(fd);
}

// As the converter builds TEMP.RAW: pre-sizing with far writes of a zero row (which ignore
// the count), back to the start, then one seek and one counted write per decoded row.
void BuildThroughDos(const std::vector<uint8_t>& rows, uint16_t w, uint32_t h, bool gather) {
  const std::vector<uint8_t> zeros(w);
  const std::string name = WorkPath() + '\0';
  Dos dos;
  dos.gather_writes = gather;
  uint16_t error;
  const uint16_t handle = dos.Create(name, 0, &error);
  for (uint32_t y = 0; y < h; ++y) {
    dos.Write(handle, zeros.data(), w, &error, Dos::WriteReport::kIgnored);
  }
  dos.Seek(handle, 0, 0, &error);
  for (uint32_t y = 0; y < h; ++y) {
    dos.Seek(handle, 0, static_cast<int32_t>(y * w), &error);
    dos.Write(handle, rows.data() + size_t{y} * w, w, &error);
  }
  dos.Close(handle);
}

void BM_WorkFileOnePass(benchmark::State& state) {
  const auto w = static_cast<size_t>(state.range(0)), h = static_cast<size_t>(state.range(1));
  const std::vector<uint8_t> rows = Rows(w * h);
  for (auto _ : state) {
    WriteOnePass(rows, state);
    RemoveUntimed(state);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rows.size()));
}

void BuildThroughDos(benchmark::State& state, bool gather) {
  const auto w = static_cast<uint16_t>(state.range(0));
  const auto h = static_cast<uint32_t>(state.range(1));
  const std::vector<uint8_t> rows = Rows(size_t{w} * h);
  for (auto _ : state) {
    BuildThroughDos(rows, w, h, gather);
    RemoveUntimed(state);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rows.size()));
}

void BM_WorkFileThroughDos(benchmark::State& state) {
  BuildThroughDos(state, true);
}

void BM_WorkFileThroughDosUngathered(benchmark::State& state) {
  BuildThroughDos(state, false);
}

// The two side by side in one loop, taking turns which goes first, so that the ratio is
// taken under the same load: through_dos_ms / one_pass_ms (target: at most 1.5).
void BM_WorkFileRatio(benchmark::State& state) {
  const auto w = static_cast<uint16_t>(state.range(0));
  const auto h = static_cast<uint32_t>(state.range(1));
  const std::vector<uint8_t> rows = Rows(size_t{w} * h);
  using Clock = std::chrono::steady_clock;
  double one_pass = 0, through_dos = 0;
  bool dos_first = false;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool dos_now = (turn == 0) == dos_first;
      const auto start = Clock::now();
      if (dos_now) {
        BuildThroughDos(rows, w, h, true);
      } else {
        WriteOnePass(rows, state);
      }
      (dos_now ? through_dos : one_pass) +=
          std::chrono::duration<double>(Clock::now() - start).count();
      RemoveUntimed(state);
    }
    dos_first = !dos_first;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["one_pass_ms"] = 1000 * one_pass / n;
  state.counters["through_dos_ms"] = 1000 * through_dos / n;
  state.counters["ratio"] = through_dos / one_pass;
}

// The decoder's row writes alone, into a work file that is already there, as each decode
// of the decoding benchmark makes them: one seek and one counted write per row, the rows
// reaching the host when the handle's gathered bytes are asked for. Beside them the floor:
// the same rows copied into one buffer and written in one host call. Reported per row.
void BM_RowWrites(benchmark::State& state) {
  const auto w = static_cast<uint16_t>(state.range(0));
  const auto h = static_cast<uint32_t>(state.range(1));
  const std::vector<uint8_t> rows = Rows(size_t{w} * h);
  BuildThroughDos(rows, w, h, true);
  Dos dos;
  uint16_t error;
  const uint16_t handle = dos.Open(WorkPath() + '\0', 2, &error);
  const int fd = open(WorkPath().c_str(), O_RDWR);
  std::vector<uint8_t> copy(rows.size());
  using Clock = std::chrono::steady_clock;
  double through_dos = 0, floor = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    for (uint32_t y = 0; y < h; ++y) {
      dos.Seek(handle, 0, static_cast<int32_t>(y * w), &error);
      dos.Write(handle, rows.data() + size_t{y} * w, w, &error);
    }
    dos.WriteError(handle);
    auto middle = Clock::now();
    for (uint32_t y = 0; y < h; ++y) {
      std::memcpy(copy.data() + size_t{y} * w, rows.data() + size_t{y} * w, w);
    }
    if (pwrite(fd, copy.data(), copy.size(), 0) != static_cast<ssize_t>(copy.size())) {
      state.SkipWithError("pwrite");
    }
    through_dos += std::chrono::duration<double>(middle - start).count();
    floor += std::chrono::duration<double>(Clock::now() - middle).count();
  }
  close(fd);
  dos.Close(handle);
  const double n = static_cast<double>(state.iterations()) * h;
  state.counters["through_dos_ns_per_row"] = 1e9 * through_dos / n;
  state.counters["floor_ns_per_row"] = 1e9 * floor / n;
  state.counters["ratio"] = through_dos / floor;
  unlink(WorkPath().c_str());
}

// The bricks' 160 x 120, the primitive hibiscus' 312 x 442, and a 2048-wide picture.
BENCHMARK(BM_RowWrites)->Args({160, 120})->Args({312, 442})->Args({2048, 256});

// 640 x 480, the harvesters' 1165 x 859, and the widest screen at 2048 x 2048.
#define WORK_FILE_SIZES Args({640, 480})->Args({1165, 859})->Args({2048, 2048})
BENCHMARK(BM_WorkFileOnePass)->WORK_FILE_SIZES->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkFileThroughDos)->WORK_FILE_SIZES->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkFileThroughDosUngathered)->WORK_FILE_SIZES->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkFileRatio)->WORK_FILE_SIZES->Unit(benchmark::kMillisecond);

// The directory goes when the benchmarks end.
struct RemoveDirectory {
  ~RemoveDirectory() {
    std::error_code ignored;
    fs::remove_all(fs::path(WorkPath()).parent_path(), ignored);
  }
} remove_directory;

}  // namespace
}  // namespace mode13
