// SPDX-License-Identifier: GPL-3.0-or-later
// The zoom stage's part of the program-wide state.
#pragma once

#include <cstdint>

namespace mode13 {

// The stage's state, kept in State as zoom. Integers are 16-bit words like the rest of the
// program's.
struct ZoomState {
  // Share of screen and image the box and the region cover.
  double ZoomFactor = 0;
  // Top-left corner of the box on the screen.
  int16_t BoxX = 0;
  int16_t BoxY = 0;
  // Right edge minus left edge and bottom edge minus top edge: the box covers
  // BoxWidth + 1 by BoxHeight + 1 pixels.
  int16_t BoxWidth = 0;
  int16_t BoxHeight = 0;
  // The box size before the latest sizing.
  int16_t PreviousBoxWidth = 0;
  int16_t PreviousBoxHeight = 0;
  // Source columns and rows the region spans, set at each sizing.
  int16_t RegionWidth = 0;
  int16_t RegionHeight = 0;
  // First source column (from 0), the record base of the region (record = RegionTop +
  // offset) and RegionTop + RegionHeight; set when rendering.
  int16_t RegionLeft = 0;
  int16_t RegionTop = 0;
  int16_t RegionBottom = 0;
  // Where the box was last drawn.
  int16_t LastBoxX = 0;
  int16_t LastBoxY = 0;
  // 1 when the box loop ended with Esc.
  int16_t ReselectFlag = 0;
  // TEMP.RAW, still open from the full pass.
  int16_t WorkFileHandle = 0;
};

}  // namespace mode13
