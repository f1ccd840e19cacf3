// SPDX-License-Identifier: GPL-3.0-or-later
// The program's start-up as a whole process: it answers an empty input (start-up, its first
// screen, the end of the input), beside /bin/true in the same loop, with the peak memory of
// each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <limits>

#include "bench/process.h"
#include "state/state.h"

namespace mode13 {
namespace {

void BM_StartUp(benchmark::State& state) {
  double ours = 0, yardstick = 0;
  double ours_best = std::numeric_limits<double>::infinity(), yardstick_best = ours_best;
  for (auto _ : state) {
    const bench::ProcessRun run = bench::RunProcess({MODE13_BINARY}, "/dev/null");
    const bench::ProcessRun floor = bench::RunProcess({"/bin/true"}, "/dev/null");
    if (run.status != exit_status::kInputEnded || floor.status != 0) {
      state.SkipWithError("a process did not end as it should");
      break;
    }
    ours += run.seconds;
    yardstick += floor.seconds;
    ours_best = std::min(ours_best, run.seconds);
    yardstick_best = std::min(yardstick_best, floor.seconds);
  }
  const double n = static_cast<double>(state.iterations());
  // Targets: start-up at most 4 ms, peak memory at most 6 MiB.
  state.counters["startup_ms"] = 1000 * ours / n;
  state.counters["startup_best_ms"] = 1000 * ours_best;
  state.counters["bin_true_ms"] = 1000 * yardstick / n;
  state.counters["bin_true_best_ms"] = 1000 * yardstick_best;
  const long ours_peak =
      bench::PeakMemoryKib({MODE13_BINARY}, "/dev/null", exit_status::kInputEnded);
  const long yardstick_peak = bench::PeakMemoryKib({"/bin/true"}, "/dev/null", 0);
  if (ours_peak < 0 || yardstick_peak < 0) state.SkipWithError("the peak memory was not measured");
  state.counters["peak_MiB"] = static_cast<double>(ours_peak) / 1024;
  state.counters["bin_true_peak_MiB"] = static_cast<double>(yardstick_peak) / 1024;
}

BENCHMARK(BM_StartUp)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mode13
