// SPDX-License-Identifier: GPL-3.0-or-later
// The way from a picture as read to the bytes of its GIF87a when it has a table of its own
// (no shared, given or kept entries, no dithering), as the command makes it: for the web
// page, which has most pictures decoded by the browser, as RGBA pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "colours.h"
#include "picture.h"
#include "shape.h"

namespace huewiden {

struct Converted {
  std::vector<uint8_t> gif;  // the GIF87a file's bytes
  Plan plan;                 // how the picture was cropped, scaled and padded
  int width = 0, height = 0;
  size_t colour_count = 0;  // the colours of the picture, before any padding of the table
  bool reduced = false;     // libimagequant chose them
};

// Shaped for 4:3, made indexed (colours kept exactly when there are few enough, else
// libimagequant's palette widened back from the converter's six bits), the spare entries of
// a full table given the mixes colour averaging makes, and encoded, as huewiden's own
// ReadAndShape and ColourAlone do. colours.dither must be false (dithering is the shared
// table's way). Throws Refusal.
Converted ConvertPicture(Picture picture, const ShapeOptions& shape, const ColourOptions& colours);

// A true-colour picture from width x height RGBA pixels, each composed over the background
// by its alpha as a PNG's pixels are. Throws Refusal for a size huewiden does not take.
Picture PictureFromRgba(int width, int height, const uint8_t* rgba, Rgb background);

}  // namespace huewiden
