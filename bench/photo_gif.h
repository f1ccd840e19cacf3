// SPDX-License-Identifier: GPL-3.0-or-later
// The benchmarks' large photo-like picture: 2,048 x 2,048, smooth gradients with some
// texture, so that the LZW codes are as varied as a real photograph's. Written once to the
// temporary directory and kept there for later runs.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "tests/gif_fixtures.h"

namespace mode13::bench {

inline giftest::Bytes PhotoLikeGif(int width, int height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double v = 128 + 60 * std::sin(x / 97.0) * std::cos(y / 53.0) +
                 40 * std::sin((x + y) / 31.0) + ((x * 7 + y * 13) % 11);
      pixels[static_cast<size_t>(y) * width + x] =
          static_cast<uint8_t>(std::fmin(255, std::fmax(0, v)));
    }
  }
  return giftest::MakeGif(width, height, pixels, 8);
}

inline const std::filesystem::path& BigPhotoGif() {
  static const std::filesystem::path path = [] {
    auto p = std::filesystem::temp_directory_path() / "mode13-bench-2048.gif";
    if (!std::filesystem::exists(p)) giftest::WriteFile(p, PhotoLikeGif(2048, 2048));
    return p;
  }();
  return path;
}

}  // namespace mode13::bench
