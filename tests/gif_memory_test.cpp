// SPDX-License-Identifier: GPL-3.0-or-later
// Building TEMP.RAW holds one row at a time: the memory it takes does not grow with the
// image's height.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "workfile/workfile.h"
#include "tests/gif_fixtures.h"

namespace mode13::giftest {
namespace {

constexpr unsigned kWidth = 2048;

// A banded picture that compresses well, so that the file stays small.
Bytes TallGif(unsigned height) {
  const auto pixel = [](size_t i) {
    const size_t x = i % kWidth, y = i / kWidth;
    return static_cast<int>(((x >> 4) + (y >> 3)) & 0xFF);
  };
  return Header(kWidth, height) + Descriptor(0, 0, kWidth, height) + "\x08" +
         Subblocks(LzwEncode(size_t{kWidth} * height, 8, pixel)) + ";";
}

// A "Vm...:" line of /proc/self/status, in KiB.
long StatusKib(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  }
  return -1;
}

// How far, in KiB, the resident memory of a child process rises above what it started with
// while it builds TEMP.RAW from the file; -1 when the child failed.
long GrowthWhileBuilding(const std::filesystem::path& gif) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    long peak = -1;
    // The peak is counted from here ("5" resets it), from what the child has now.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long start = StatusKib("VmRSS:");
    {
      GifPc pc;
      pc.s.pc.files.OpenRead(kGifFile, gif.string());
      if (pc.Header().empty()) {
        BuildWorkFile(pc.s);
        if (std::filesystem::file_size(pc.dir.path() / "temp.raw") ==
            uintmax_t{kWidth} * pc.s.ImageHeight) {
          peak = StatusKib("VmHWM:") - start;
        }
      }
    }
    (void)!write(pipe_fds[1], &peak, sizeof peak);
    _exit(0);
  }
  close(pipe_fds[1]);
  long peak = -1;
  if (read(pipe_fds[0], &peak, sizeof peak) != sizeof peak) peak = -1;
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return peak;
}

TEST(GifMemory, PeakMemoryDoesNotGrowWithTheImageHeight) {
  ScratchDir dir;
  // Both files are made before either child starts, so that both inherit the same memory.
  WriteFile("short.gif", TallGif(300));
  WriteFile("tall.gif", TallGif(30000));
  const long short_growth = GrowthWhileBuilding(dir.path() / "short.gif");
  const long tall_growth = GrowthWhileBuilding(dir.path() / "tall.gif");
  ASSERT_GE(short_growth, 0);
  ASSERT_GE(tall_growth, 0);
  std::printf(
      "[ memory   ] resident memory taken by building: 2048 x 300 %ld KiB, "
      "2048 x 30000 %ld KiB\n",
      short_growth, tall_growth);
  // A few MiB (the machine's 1 MiB of memory among them), and 100 times the rows (61 MB
  // more of TEMP.RAW) in the same, give or take 1 MiB.
  EXPECT_LT(tall_growth, 8 * 1024);
  EXPECT_LT(tall_growth - short_growth, 1024);
}

}  // namespace
}  // namespace mode13::giftest
