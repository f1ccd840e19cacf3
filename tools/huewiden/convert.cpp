// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert.h"

#include "read.h"
#include "rules/screen.h"
#include "write.h"

namespace huewiden {

Picture ShapePicture(const Picture& picture, const ShapeOptions& shape, Plan* plan) {
  *plan = PlanShape(picture.width, picture.height, shape);
  return Reshape(picture, *plan, shape.background);
}

Picture ColourAlone(const Picture& picture, const ColourOptions& colours, bool* reduced,
                    size_t* colour_count) {
  Picture indexed = ToIndexed(picture, colours, reduced);
  if (*reduced) {
    // The palette's components as the converter keeps them (the top six bits), widened
    // back so that other viewers show the same colours.
    for (Rgb& c : indexed.palette) {
      for (uint8_t* v : {&c.r, &c.g, &c.b}) {
        *v = mode13::rules::WidenComponent(static_cast<uint8_t>(*v >> 2));
      }
    }
  }
  *colour_count = indexed.palette.size();
  // With --colors the table holds no more colours than asked for; its rest stays black.
  if (!*reduced && colours.colours == 256) PadWithMixes(indexed);
  return indexed;
}

Converted ConvertPicture(const Picture& picture, const ShapeOptions& shape,
                         const ColourOptions& colours) {
  Converted converted;
  const Picture indexed = ColourAlone(ShapePicture(picture, shape, &converted.plan), colours,
                                      &converted.reduced, &converted.colour_count);
  converted.width = indexed.width;
  converted.height = indexed.height;
  converted.gif = EncodeGif87a(indexed);
  return converted;
}

Picture PictureFromRgba(int width, int height, const uint8_t* rgba, Rgb background) {
  if (width < 0 || height < 0) throw Refusal("declares a negative size");
  CheckDeclaredSize(static_cast<uint64_t>(width), static_cast<uint64_t>(height));
  Picture picture;
  picture.width = width;
  picture.height = height;
  const size_t count = size_t(width) * size_t(height);
  picture.pixels.resize(count * 3);
  uint8_t* out = picture.pixels.data();
  for (size_t i = 0; i < count; ++i, rgba += 4, out += 3) {
    out[0] = Compose(rgba[0], rgba[3], background.r);
    out[1] = Compose(rgba[1], rgba[3], background.g);
    out[2] = Compose(rgba[2], rgba[3], background.b);
  }
  return picture;
}

}  // namespace huewiden
