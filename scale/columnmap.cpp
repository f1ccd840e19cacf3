// SPDX-License-Identifier: GPL-3.0-or-later
#include "scale/columnmap.h"

#include "rules/screen.h"

namespace mode13 {

// Since x stays below 320, a nonzero width gives entries of at most width - 1: width 160 maps x =
// 319 to 159, and width 640 maps it to 638.
void FillColumnMap(State& s, uint16_t width) {
  uint8_t* map = Far(s, s.ColumnMap);
  for (uint32_t x = 0; x < rules::kPictureWidth; ++x) {
    // width * x reaches 2048 * 319, so the product is formed in 32 bits.
    const uint32_t column = uint32_t{width} * x / rules::kPictureWidth;
    map[2 * x] = static_cast<uint8_t>(column);
    map[2 * x + 1] = static_cast<uint8_t>(column >> 8);
  }
}

void LoadColumnMap(State& s, int16_t& segment, int16_t& offset) {
  const uint8_t* map =
      s.pc.memory.At(static_cast<uint16_t>(segment), static_cast<uint16_t>(offset));
  for (int x = 0; x < rules::kPictureWidth; ++x) {
    // The shift binds tighter than the OR, so the second byte becomes the high half, matching the
    // order FillColumnMap writes.
    s.scale.columns[x] = static_cast<uint16_t>(map[2 * x] | map[2 * x + 1] << 8);
  }
}

void ScaleRowNearest(State& s, int16_t& source_segment, int16_t& source_offset,
                     int16_t& picture_segment, int16_t& picture_offset, int16_t& row) {
  const uint8_t* source =
      s.pc.memory.At(static_cast<uint16_t>(source_segment), static_cast<uint16_t>(source_offset));
  // The row is widened before multiplying because row 199 starts at 63680, beyond a signed 16-bit
  // value.
  uint8_t* destination = s.pc.memory.At(static_cast<uint16_t>(picture_segment),
                                        static_cast<uint16_t>(picture_offset)) +
                         uint32_t{static_cast<uint16_t>(row)} * rules::kPictureWidth;
  const auto& table = s.scale.columns;
  // Until LoadColumnMap has run, the table is all zeros and every pixel would repeat source[0].
  for (int x = 0; x < rules::kPictureWidth; ++x) destination[x] = source[table[x]];
}

}  // namespace mode13
