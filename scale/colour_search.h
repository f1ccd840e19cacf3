// SPDX-License-Identifier: GPL-3.0-or-later
// Nearest palette colour search: maps an averaged colour back to a palette index.
#pragma once

#include <cstdint>

#include "state/state.h"
#include "state/scale_tables.h"

namespace mode13 {

// Fills the search tables from the 768 palette bytes at segment:offset (256 x red, green,
// blue) and forgets every answer found for the previous palette.
void LoadSearchPalette(State& s, int16_t& segment, int16_t& offset);

// The palette entry nearest to the target by squared distance, each component difference
// taken on bytes (formed modulo 256, negated when its top bit is set). Among entries at the
// smallest distance the highest index wins; entries the GIF did not define take part as
// black. Targets with all components 0..63 are answered from the cache of ScaleTables.
uint8_t FindNearestColour(const ScaleTables& t, uint8_t red, uint8_t green, uint8_t blue);

// The same answer found the direct way: all 256 entries in ascending order, each rejected as
// soon as its running sum of squares exceeds the best distance so far.
uint8_t FindNearestColourPlain(const ScaleTables& t, uint8_t red, uint8_t green, uint8_t blue);

// Writes the index nearest to the low bytes of red, green and blue to the one byte at
// segment:offset.
void StoreNearestColour(State& s, uint16_t red, uint16_t green, uint16_t blue, uint16_t segment,
                        uint16_t offset);

}  // namespace mode13
