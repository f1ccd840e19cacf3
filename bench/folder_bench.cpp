// SPDX-License-Identifier: GPL-3.0-or-later
// A folder of small pictures: one `mode13 --batch -q -m i *.gif` over 10, 100, 1,000 and
// 10,000 GIFs of 320 x 200 in one directory, side by side in each round with
//   - the floor: reading every GIF whole and writing its pair's bytes (64,007 and 775)
//     under new names, one file after another, in this process;
//   - the same batch with --jobs 1 (one conversion after another);
//   - at 1,000: `xargs -P$(nproc) convert GIF -sample 320x200! BMP3:…`, ImageMagick making
//     the same 320 x 200 pictures, one process a picture.
// Counters: seconds of each, microseconds a picture (linear time: the same at every size),
// ours / floor (target: at most 2), convert / ours (target: at least 10), and the load
// average while the round ran. The pictures are made once per size in the temporary
// directory and removed afterwards; MODE13_FOLDER_BENCH_MAX=N leaves out larger sizes.
// MODE13_FOLDER_BENCH_EARLIER=PROGRAM runs the same batch with another build of mode13 in
// every round as well (earlier_s, earlier_per_ours), to weigh a change side by side.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/process.h"
#include "gifwrite/gif_writer.h"

namespace mode13 {
namespace {

namespace fs = std::filesystem;

constexpr int kDistinct = 16;  // distinct pictures, repeated under the folder's names

// A photo-like 320 x 200 picture of 256 colours, different for each n.
std::string SmallPicture(int n) {
  constexpr int kWidth = 320, kHeight = 200;
  std::vector<uint8_t> pixels(size_t{kWidth} * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double v = 128 + 60 * std::sin((x + 17 * n) / 37.0) * std::cos((y + 5 * n) / 23.0) +
                       40 * std::sin((x + y + n) / 11.0) + ((x * 7 + y * 13 + n) % 11);
      pixels[size_t{static_cast<size_t>(y)} * kWidth + static_cast<size_t>(x)] =
          static_cast<uint8_t>(std::fmin(255, std::fmax(0, v)));
    }
  }
  return gifwrite::MakeGif(kWidth, kHeight, pixels, 8);
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The folder: N GIFs, p0.gif on. Every run gets a fresh copy of it (the GIFs linked in, so
// no data is copied) and its files stay until the benchmark of that size ends: a file
// system without a journal (ext4's) looks past every inode removed in the last minute
// before it hands out a new one, so files removed between runs would slow the next run's.
class Folder {
 public:
  explicit Folder(int count) {
    std::string pattern = (fs::temp_directory_path() / "mode13-folder-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    fs::create_directory(root_ / "gifs");
    std::vector<std::string> pictures;
    for (int n = 0; n < kDistinct; ++n) pictures.push_back(SmallPicture(n));
    for (int i = 0; i < count; ++i) {
      names_.push_back("p" + std::to_string(i) + ".gif");
      gifwrite::WriteFile(root_ / "gifs" / names_.back(),
                          pictures[static_cast<size_t>(i % kDistinct)]);
    }
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  const std::vector<std::string>& names() const { return names_; }

  // A new directory holding the GIFs.
  fs::path Fresh() {
    const fs::path dir = root_ / ("run" + std::to_string(runs_++));
    fs::create_directory(dir);
    for (const std::string& name : names_) fs::create_hard_link(root_ / "gifs" / name, dir / name);
    return dir;
  }

 private:
  fs::path root_;
  std::vector<std::string> names_;
  int runs_ = 0;
};

// The floor: each GIF read whole, each pair's bytes written under new names.
bool Floor(const Folder& folder, const fs::path& dir) {
  static std::vector<char> buffer(1 << 20);
  static const std::vector<char> bld(64007, 1), plt(775, 2);
  for (const std::string& name : folder.names()) {
    const int in = open((dir / name).c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    while (read(in, buffer.data(), buffer.size()) > 0) {
    }
    close(in);
    const std::string base = (dir / name.substr(0, name.size() - 4)).string();
    for (const auto& [extension, bytes] : {std::pair{".BLD", &bld}, std::pair{".PLT", &plt}}) {
      const int out = open((base + extension).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (out < 0) return false;
      const bool whole = write(out, bytes->data(), bytes->size()) == static_cast<ssize_t>(bytes->size());
      if (close(out) != 0 || !whole) return false;
    }
  }
  return true;
}

// One batch over the folder, in it; its wall time, or -1 when it failed.
double Batch(const Folder& folder, const fs::path& dir, const std::string& jobs,
             const std::string& program = MODE13_BINARY) {
  std::vector<std::string> argv = {program, "--batch", "-q", "-m", "i"};
  if (!jobs.empty()) argv.push_back(jobs);
  argv.insert(argv.end(), folder.names().begin(), folder.names().end());
  const fs::path here = fs::current_path();
  fs::current_path(dir);
  const bench::ProcessRun run = bench::RunProcess(argv, "/dev/null");
  fs::current_path(here);
  return run.status == 0 ? run.seconds : -1;
}

// ImageMagick, one process a picture, as many at once as there are processors.
double ImageMagick(const fs::path& dir) {
  const std::string command = "cd '" + dir.string() +
                              "' && ls | grep '[.]gif$' | xargs -P\"$(nproc)\" -I{} "
                              "convert {} -sample '320x200!' BMP3:{}.bmp";
  const bench::ProcessRun run = bench::RunProcess({"/bin/sh", "-c", command}, "/dev/null");
  return run.status == 0 ? run.seconds : -1;
}

bool HaveImageMagick() {
  static const bool have = std::system("command -v convert > /dev/null 2>&1") == 0;
  return have;
}

double LoadAverage() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

void BM_Folder(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  if (const char* most = std::getenv("MODE13_FOLDER_BENCH_MAX"); most && count > std::atoi(most)) {
    state.SkipWithError("left out by MODE13_FOLDER_BENCH_MAX");
    return;
  }
  Folder folder(count);
  const bool with_convert = count == 1000 && HaveImageMagick();
  const bool with_one_job = count <= 1000;  // 10,000 one after another take half a minute
  const char* earlier_program = std::getenv("MODE13_FOLDER_BENCH_EARLIER");
  const bool with_earlier = earlier_program != nullptr && *earlier_program != '\0';
  double ours = 0, one_job = 0, floor = 0, convert = 0, earlier = 0, load = 0;
  for (auto _ : state) {
    load += LoadAverage();
    const fs::path floor_dir = folder.Fresh();
    const auto floor_start = std::chrono::steady_clock::now();
    if (!Floor(folder, floor_dir)) {
      state.SkipWithError("the floor could not write its files");
      break;
    }
    const double floor_round = Seconds(floor_start);
    const double round = Batch(folder, folder.Fresh(), "");
    const double one_round = with_one_job ? Batch(folder, folder.Fresh(), "--jobs=1") : 0;
    const double convert_round = with_convert ? ImageMagick(folder.Fresh()) : 0;
    const double earlier_round =
        with_earlier ? Batch(folder, folder.Fresh(), "", earlier_program) : 0;
    if (round < 0 || one_round < 0 || convert_round < 0 || earlier_round < 0) {
      state.SkipWithError("a batch failed");
      break;
    }
    state.SetIterationTime(round);
    ours += round;
    one_job += one_round;
    floor += floor_round;
    convert += convert_round;
    earlier += earlier_round;
  }
  const double n = static_cast<double>(state.iterations());
  if (n == 0) return;
  state.counters["pictures"] = count;
  state.counters["ours_s"] = ours / n;
  state.counters["us_per_picture"] = 1e6 * ours / n / count;
  if (with_one_job) state.counters["jobs1_s"] = one_job / n;
  state.counters["floor_s"] = floor / n;
  state.counters["ours_per_floor"] = ours / floor;
  if (with_convert) {
    state.counters["convert_s"] = convert / n;
    state.counters["convert_per_ours"] = convert / ours;
  }
  if (with_earlier) {
    state.counters["earlier_s"] = earlier / n;
    state.counters["earlier_per_ours"] = earlier / ours;
  }
  state.counters["load_avg"] = load / n;
}

BENCHMARK(BM_Folder)->Arg(10)->Arg(100)->UseManualTime()->Iterations(10)->Unit(
    benchmark::kMillisecond);
BENCHMARK(BM_Folder)->Arg(1000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Folder)->Arg(10000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mode13
