// SPDX-License-Identifier: GPL-3.0-or-later
// Text on the mode 13h screen: the BIOS writes each character as an 8 x 8 glyph into
// graphics memory, on a grid of 40 columns and 25 rows.
#include <cstddef>

#include "machine/pc/font.h"
#include "machine/pc/memory.h"
#include "machine/pc/video.h"

namespace mode13 {

namespace {

constexpr int kGridColumns = 40;
constexpr int kGridRows = 25;
constexpr int kCell = 8;

}  // namespace

void Video::DrawGraphicsChar(int row, int column, uint8_t ch, uint8_t colour) {
  if (row < 1 || row > kGridRows || column < 1 || column > kGridColumns) return;
  uint8_t* screen = memory_.At(kGraphicsSegment, 0);
  const int x0 = (column - 1) * kCell;
  const int y0 = (row - 1) * kCell;
  for (int r = 0; r < kCell; ++r) {
    const uint8_t bits = kFont8x8.rows[ch][static_cast<size_t>(r)];
    uint8_t* line = screen + (y0 + r) * kPictureWidth + x0;
    for (int c = 0; c < kCell; ++c) line[c] = (bits & (0x80 >> c)) ? colour : 0;
  }
}

}  // namespace mode13
