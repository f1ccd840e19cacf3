// SPDX-License-Identifier: GPL-3.0-or-later
// Size and shape: the picture made ready to be squeezed into 320 x 200 and shown at 4:3.
#pragma once

#include "picture.h"
#include "rules/screen.h"

namespace huewiden {

enum class Shape {
  kFit,      // padded to 4:3 with the background colour
  kFill,     // cropped to 4:3 about the centre
  kStretch,  // left as it is
};

struct ShapeOptions {
  Shape shape = Shape::kFit;
  bool shape_given = false;   // --fit or --fill asked for, which VGA-native art obeys too
  int width = 0, height = 0;  // an exact size to end at, or 0 for none
  Rgb background;
};

// The widest picture the converter takes, and the size a larger one is brought within.
constexpr int kMaxWidth = 2048;
constexpr int kMaxHeight = 65535;
constexpr int kReducedWidth = 2048, kReducedHeight = 1536;

// What will be done, worked out from the size alone.
struct Plan {
  int crop_x = 0, crop_y = 0, crop_width = 0, crop_height = 0;  // the part of the source kept
  int picture_width = 0, picture_height = 0;                    // that part once scaled
  int width = 0, height = 0;                                    // the result, border included
  int left = 0, top = 0;                                        // where the picture sits in it
  bool Scales() const { return picture_width != crop_width || picture_height != crop_height; }
};

// 320 x 200 or an exact multiple of it: drawn for the VGA's non-square pixels, and so
// already 4:3 on its screen.
inline bool VgaNative(int width, int height) {
  constexpr int w = mode13::rules::kPictureWidth, h = mode13::rules::kPictureHeight;
  return width > 0 && width % w == 0 && height % h == 0 && width / w == height / h;
}

Plan PlanShape(int width, int height, const ShapeOptions& options);

// The picture cropped, scaled and padded as planned. Scaling leaves a true-colour picture;
// cropping and padding keep an indexed one indexed.
Picture Reshape(const Picture& picture, const Plan& plan, Rgb background);

// A true-colour picture scaled to width x height (pixman's separable convolution).
Picture Scale(const Picture& picture, int width, int height);

}  // namespace huewiden
