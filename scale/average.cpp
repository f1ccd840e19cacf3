// SPDX-License-Identifier: GPL-3.0-or-later
#include "scale/average.h"

#include <algorithm>
#include <array>

#include "rules/averaging.h"
#include "rules/screen.h"
#include "scale/colour_search.h"

namespace mode13 {

namespace {

// Turns three source rows into one picture row by averaging the palette colours of each pixel's
// samples. ScaleRowAveraged fixes the sample offsets once for the row, sums red, green and blue at
// each column, and has Average divide by the sample count for the level. StoreNearestColour then
// searches the palette that LoadSearchPalette last took, not the tables split here, so both must
// come from the same colours.
inline uint16_t Average(uint16_t sum, int level) {
  switch (level) {
    case 1:
      return sum >> 1;
    case 2:
      return sum >> 2;
    case 3:
      return sum / 6;
    default:
      return sum / 9;
  }
}

}  // namespace

void ScaleRowAveraged(State& s, int16_t& picture_segment, int16_t& picture_offset,
                      int16_t& source_segment, int16_t& source_offset, int16_t& palette_segment,
                      int16_t& palette_offset, int16_t& width, int16_t& row, int16_t& level) {
  Memory& memory = s.pc.memory;

  // The palette split into component tables once per row, not once per pixel.
  const uint8_t* palette =
      memory.At(static_cast<uint16_t>(palette_segment), static_cast<uint16_t>(palette_offset));
  std::array<uint8_t, 256> red, green, blue;
  for (int i = 0; i < 256; ++i) {
    red[i] = palette[3 * i];
    green[i] = palette[3 * i + 1];
    blue[i] = palette[3 * i + 2];
  }

  const uint8_t* source =
      memory.At(static_cast<uint16_t>(source_segment), static_cast<uint16_t>(source_offset));
  const uint32_t w = static_cast<uint16_t>(width);
  const int lvl = std::clamp(int{static_cast<uint8_t>(level)}, 1, 4);
  const int count = rules::kSampleCount[lvl];
  std::array<uint32_t, 9> offsets;
  // The offsets depend only on the width, so they serve every column: with width 640, sample (2,1)
  // lies 642 bytes into the block.
  for (int k = 0; k < count; ++k)
    offsets[k] = rules::kSamples[k].column + rules::kSamples[k].row * w;

  const uint16_t segment = static_cast<uint16_t>(picture_segment);
  // Kept in 16 bits, so the destination wraps within its segment; row 2 at offset 0 starts at 640.
  uint16_t destination = static_cast<uint16_t>(static_cast<uint16_t>(picture_offset) +
                                               static_cast<uint16_t>(row) * rules::kPictureWidth);
  for (uint32_t x = 0; x < rules::kLastPictureColumn; ++x) {
    // x * width reaches 318 * 2048, so the column is formed in 32 bits.
    const uint8_t* block = source + x * w / rules::kPictureWidth;
    // Nine samples of at most 255 sum to 2,295, well within 16 bits.
    uint16_t sum_red = 0, sum_green = 0, sum_blue = 0;
    for (int k = 0; k < count; ++k) {
      const uint8_t index = block[offsets[k]];
      sum_red = static_cast<uint16_t>(sum_red + red[index]);
      sum_green = static_cast<uint16_t>(sum_green + green[index]);
      sum_blue = static_cast<uint16_t>(sum_blue + blue[index]);
    }
    StoreNearestColour(s, Average(sum_red, lvl), Average(sum_green, lvl), Average(sum_blue, lvl),
                       segment, destination);
    ++destination;
  }
}

}  // namespace mode13
