// SPDX-License-Identifier: GPL-3.0-or-later
// Colour averaging: which level the converter chooses for an image's size, and the source
// pixels each level averages for one output pixel.
#pragma once

#include <array>
#include <cstdint>

namespace mode13::rules {

// The averaging level for an image of width x height: 1 (two samples), 2 (four) for images
// at least 640 wide and more than 400 high, 4 (nine) for those more than 600 high. No size
// chooses level 3 (six samples), although the scaler takes it.
constexpr int ChooseAveragingLevel(unsigned width, unsigned height) {
  int level = 1;
  if (width >= 640 && height > 400) level = 2;
  if (width >= 640 && height > 600) level = 4;
  return level;
}

// A sample's place in the block of three source rows an output pixel is made from, counted
// from the pixel the column map picks.
struct Sample {
  uint8_t column, row;
};

// In the order they are added; level n takes the first kSampleCount[n] of them.
inline constexpr std::array<Sample, 9> kSamples = {
    {{1, 0}, {0, 1}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {3, 2}, {0, 0}, {1, 1}}};
inline constexpr std::array<int, 5> kSampleCount = {0, 2, 4, 6, 9};

}  // namespace mode13::rules
