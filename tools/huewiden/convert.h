// SPDX-License-Identifier: GPL-3.0-or-later
// The way from a picture as read to the bytes of its GIF87a when it has a table of its own
// (no shared, given or kept entries, no dithering): the command's steps, and the whole way
// for the web page, which has most pictures decoded by the browser, as RGBA pixels.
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

// The picture cropped, scaled and padded for 4:3 as shape says; *plan tells how.
Picture ShapePicture(const Picture& picture, const ShapeOptions& shape, Plan* plan);

// The picture made indexed on a table of its own: its colours kept exactly when there are
// few enough, else libimagequant's palette widened back from the converter's six bits (then
// *reduced); *colour_count the colours before any padding; the spare entries of a full table
// given the mixes colour averaging makes. colours.dither must be false (dithering is the
// shared table's way).
Picture ColourAlone(const Picture& picture, const ColourOptions& colours, bool* reduced,
                    size_t* colour_count);

// Shaped, coloured alone and encoded, as the command makes a picture with a table of its
// own. Throws Refusal.
Converted ConvertPicture(const Picture& picture, const ShapeOptions& shape,
                         const ColourOptions& colours);

// A true-colour picture from width x height RGBA pixels, each composed over the background
// by its alpha as a PNG's pixels are. Throws Refusal for a size huewiden does not take.
Picture PictureFromRgba(int width, int height, const uint8_t* rgba, Rgb background);

}  // namespace huewiden
