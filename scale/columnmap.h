// SPDX-License-Identifier: GPL-3.0-or-later
// The column map and the nearest-neighbour row scaler.
#pragma once

#include <cstdint>

#include "state/state.h"

namespace mode13 {

// Fills ColumnMap for the whole picture: entry x = floor(width * x / 320) for x = 0..319,
// 16-bit little-endian words. Entry 320 is left alone.
void FillColumnMap(State& s, uint16_t width);

// Copies ColumnMap entries 0..319 from segment:offset into the scaler's own table, which
// ScaleRowNearest reads until the next load.
void LoadColumnMap(State& s, int16_t& segment, int16_t& offset);

// Output row `row` of the picture: picture[row * 320 + x] = source[table[x]] for x = 0..319,
// the table entries taken as unsigned offsets into the source. Writes those 320 bytes only.
void ScaleRowNearest(State& s, int16_t& source_segment, int16_t& source_offset,
                     int16_t& picture_segment, int16_t& picture_offset, int16_t& row);

}  // namespace mode13
