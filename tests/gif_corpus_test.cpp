// SPDX-License-Identifier: GPL-3.0-or-later
// Third-party GIFs: the decoded work file against another decoder's rasters, and corrupt or
// hostile files that must end quietly.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "screens/traps.h"
#include "workfile/workfile.h"
#include "tests/gif_harness.h"

namespace mode13::giftest {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(MODE13_TEST_DATA) / "corpus";

struct ManifestRow {
  std::string name, screen, image, giflib;
};

std::vector<ManifestRow> Manifest() {
  std::ifstream in(kCorpus / "derived87a" / "MANIFEST.tsv");
  std::vector<ManifestRow> rows;
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string field; std::getline(ss, field, '\t');) f.push_back(field);
    if (f.size() >= 8) rows.push_back({f[0], f[3], f[4], f[7]});
  }
  return rows;
}

// "(160, 120)" and "160x120@0,0": the image fills its screen.
bool FillsScreen(const ManifestRow& row, unsigned* width) {
  unsigned w, h;
  if (std::sscanf(row.screen.c_str(), "(%u, %u)", &w, &h) != 2) return false;
  *width = w;
  return row.image == std::to_string(w) + "x" + std::to_string(h) + "@0,0";
}

// The run's steps up to the built work file, with the GIF open as GifFile.
Bytes BuildFromFile(GifPc& pc, const fs::path& gif) {
  pc.s.pc.files.OpenRead(kGifFile, gif.string());
  EXPECT_EQ(pc.Header(), "");
  BuildWorkFile(pc.s);
  return pc.TempRaw();
}

TEST(GifCorpus, WorkFileMatchesGiflibForEveryFullScreenImage) {
  int covered = 0;
  for (const ManifestRow& row : Manifest()) {
    unsigned width = 0;
    if (row.giflib != "ok" || !FillsScreen(row, &width)) continue;
    SCOPED_TRACE(row.name);
    const fs::path base = kCorpus / "derived87a" / row.name;
    GifPc pc;
    const Bytes raw = BuildFromFile(pc, base.string() + ".gif");
    const Bytes idx = ReadFile(base.string() + ".idx");
    const Bytes pal = ReadFile(base.string() + ".pal");
    if (width <= 2048) {
      EXPECT_EQ(raw, idx);
    } else {
      // Wider than the converter accepts: the row buffer keeps the first 2,048 columns.
      ASSERT_EQ(raw.size(), idx.size());
      EXPECT_EQ(raw.substr(0, 2048), idx.substr(0, 2048));
    }
    ASSERT_LE(pal.size(), 768u);
    for (size_t i = 0; i < pal.size(); ++i) {
      ASSERT_EQ(pc.Palette()[i], uint8_t(pal[i]) / 4) << "palette byte " << i;
    }
    ++covered;
  }
  std::printf("[ corpus   ] %d full-screen images match giflib\n", covered);
  EXPECT_EQ(covered, 106);
}

std::vector<fs::path> HostileFiles() {
  std::vector<fs::path> files;
  for (const char* set : {"robustness87a", "libnsgif", "derived87a"}) {
    for (const auto& entry : fs::recursive_directory_iterator(kCorpus / set)) {
      if (entry.path().extension() == ".gif") files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Every file ends in bounded time without a fault, writes nothing outside the screen's
// bytes, and leaves exactly what the step-by-step decoder leaves.
TEST(GifCorpus, CorruptAndHostileFilesEndQuietly) {
  const std::vector<fs::path> files = HostileFiles();
  ASSERT_GT(files.size(), 600u);
  int decoded = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const Bytes gif = ReadFile(file);
    const auto start = std::chrono::steady_clock::now();
    const Observed fast = RunDecode(gif, Decoder::kConverter);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 10.0);
    const Observed step = RunDecode(gif, Decoder::kStepByStep);
    EXPECT_TRUE(fast == step);
    EXPECT_EQ(fast.temp_raw, step.temp_raw);
    EXPECT_EQ(fast.calls, step.calls);
    if (fast.header_message.empty() && fast.error == 0) {
      ++decoded;
      GifPc pc;
      pc.Open(gif);
      pc.Header();
      EXPECT_LE(fast.temp_raw_size, uint64_t{pc.s.ImageWidth} * pc.s.ImageHeight);
    }
  }
  std::printf("[ corpus   ] %zu files ended quietly, %d of them reached the decoder\n",
              files.size(), decoded);
}

}  // namespace
}  // namespace mode13::giftest
