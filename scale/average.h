// SPDX-License-Identifier: GPL-3.0-or-later
// The colour-averaging row scaler.
#pragma once

#include <cstdint>

#include "state/state.h"

namespace mode13 {

// Output row `row` made by averaging source pixels of a block of three consecutive image rows
// of `width` bytes (row k of the block at offsets k * width onwards). For x = 0..318, with
// sx = floor(x * width / 320), the samples (column offset, row offset) at block offset
// sx + dc + dr * width are taken in this order:
//
//   level 1 (2 samples, sum >> 1):  (1,0) (0,1)
//   level 2 (4 samples, sum >> 2):  ... (2,0) (2,1)
//   level 3 (6 samples, sum / 6):   ... (2,2) (1,2)
//   level 4 (9 samples, sum / 9):   ... (3,2) (0,0) (1,1)
//
// The last two samples of level 4 complete, with the first seven, the 3 x 3 block of
// columns sx..sx+2 on the first two rows (the third row takes sx+1..sx+3), so level 4 keeps
// its centre where the lower levels have theirs and reads only the three rows the run has
// read. A sample to the right of a row's last column lands at the start of the next row.
//
// The red, green and blue sums of the samples' palette colours are divided as shown, the
// remainder dropped, and StoreNearestColour writes the nearest index to picture byte
// row * 320 + x; column 319 is not written. Only the low byte of `level` is read; below 1 it
// is taken as 1, above 4 as 4. LoadSearchPalette must have been called for the palette.
void ScaleRowAveraged(State& s, int16_t& picture_segment, int16_t& picture_offset,
                      int16_t& source_segment, int16_t& source_offset, int16_t& palette_segment,
                      int16_t& palette_offset, int16_t& width, int16_t& row, int16_t& level);

}  // namespace mode13
