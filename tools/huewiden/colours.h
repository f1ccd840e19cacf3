// Colours: a picture made indexed with at most a given number of colours.
#pragma once

#include "picture.h"

namespace huewiden {

struct ColourOptions {
  int colours = 256;    // at most this many (32..256)
  bool dither = false;  // error diffusion when colours must be reduced
};

// An indexed picture of the same pixels. One that already uses no more colours than allowed
// keeps them exactly (an indexed one keeps its indices too); any other goes to
// libimagequant, which picks the palette for the VGA's six bits per component.
Picture ToIndexed(const Picture& picture, const ColourOptions& options, bool* reduced);

}  // namespace huewiden
