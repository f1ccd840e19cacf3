// SPDX-License-Identifier: GPL-3.0-or-later
// Colours: a picture made indexed with at most a given number of colours.
#pragma once

#include <vector>

#include "picture.h"

namespace huewiden {

struct ColourOptions {
  int colours = 256;    // at most this many (32..256)
  bool dither = false;  // error diffusion when colours must be reduced
};

// An indexed picture of the same pixels. One that already uses no more colours than allowed
// keeps them exactly (an indexed one keeps its indices too); any other goes to
// libimagequant, which picks the palette for the VGA's six bits per component. A palette
// made here starts with the colour the right edge uses most (see RightEdgeFirst).
Picture ToIndexed(const Picture& picture, const ColourOptions& options, bool* reduced);

// Fills the unused entries of an indexed picture's table (up to 256) with the colours the
// converter's colour averaging will make most often from its pixels, so that the averages
// find themselves in the table instead of falling back to the nearest original colour.
// The pixels and the existing entries stay as they are.
void PadWithMixes(Picture& picture);

// The wanted number of colours the converter's averaging makes most often from the indexed
// pictures (all on palette) and that palette lacks, most frequent first.
std::vector<Rgb> AveragingMixes(const std::vector<const Picture*>& pictures,
                                const std::vector<Rgb>& palette, size_t wanted);

}  // namespace huewiden
