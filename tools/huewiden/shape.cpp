// SPDX-License-Identifier: GPL-3.0-or-later
#include "shape.h"

#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "read.h"

namespace huewiden {

// Works from the size alone, in three steps: the crop and the shape in source pixels, then the
// final size, then the kept part's size and place in it. Reshape carries the plan out. Both sizes
// must be positive, since the ratio divides by the height and the scales below divide by the
// shaped size.
Plan PlanShape(int width, int height, const ShapeOptions& options) {
  Plan plan;
  plan.crop_width = width;
  plan.crop_height = height;
  // The shape the result has before any scaling, in source pixels.
  double shaped_width = width, shaped_height = height;
  const double ratio = (3.0 * width) / (4.0 * height);  // 1 for 4:3
  // A ratio within 1% of 4:3 is left alone: 645 x 480 gives 1.008 and gets neither border nor
  // crop. 320 x 200 gives 1.2, yet passes too unless a shape was asked for.
  const bool four_by_three =
      std::abs(ratio - 1.0) <= 0.01 || (VgaNative(width, height) && !options.shape_given);
  // Fitting only enlarges the shape around the picture and leaves the crop whole: 320 x 200 with
  // the shape given becomes 320 x 240, and the 40 spare rows turn into border below.
  if (!four_by_three && options.shape == Shape::kFit) {
    if (ratio > 1) {
      shaped_height = width * 3.0 / 4.0;
    } else {
      shaped_width = height * 4.0 / 3.0;
    }
  } else if (!four_by_three && options.shape == Shape::kFill) {
    if (ratio > 1) {
      // 320 x 200 is cut to 267 columns here, starting at column 26.
      plan.crop_width = std::max(1, static_cast<int>(std::lround(height * 4.0 / 3.0)));
      plan.crop_x = (width - plan.crop_width) / 2;
    } else {
      plan.crop_height = std::max(1, static_cast<int>(std::lround(width * 3.0 / 4.0)));
      plan.crop_y = (height - plan.crop_height) / 2;
    }
    shaped_width = plan.crop_width;
    shaped_height = plan.crop_height;
  }
  // An exact size overrides the limits. Its height must be positive as well, because it is the
  // upper bound of a clamp whose lower bound is 1.
  if (options.width > 0) {
    plan.width = options.width;
    // The limits are tested on the shape with its border, so a picture within them can still
    // shrink: 1800 x 1800 is padded to 2400 x 1800, which is too wide, and ends as 1536 x 1536
    // inside 2048 x 1536.
    plan.height = options.height;
  } else if (std::lround(shaped_width) > kMaxWidth || std::lround(shaped_height) > kMaxHeight) {
    const double scale = std::min(kReducedWidth / shaped_width, kReducedHeight / shaped_height);
    plan.width = std::clamp(static_cast<int>(std::lround(shaped_width * scale)), 1, kReducedWidth);
    plan.height =
        std::clamp(static_cast<int>(std::lround(shaped_height * scale)), 1, kReducedHeight);
  } else {
    plan.width = static_cast<int>(std::lround(shaped_width));
    plan.height = static_cast<int>(std::lround(shaped_height));
  }
  // The axes scale separately, since an exact size need not have the shape's proportions: 320 x
  // 200 stretched to 640 x 480 scales by 2 across and 2.4 down.
  const double scale_x = plan.width / shaped_width, scale_y = plan.height / shaped_height;
  plan.picture_width =
      std::clamp(static_cast<int>(std::lround(plan.crop_width * scale_x)), 1, plan.width);
  // The clamps keep at least one pixel of a very thin picture, and keep rounding from pushing it
  // past the frame, which Reshape's row copies rely on.
  plan.picture_height =
      std::clamp(static_cast<int>(std::lround(plan.crop_height * scale_y)), 1, plan.height);
  // An odd spare pixel goes to the right or the bottom.
  plan.left = (plan.width - plan.picture_width) / 2;
  plan.top = (plan.height - plan.picture_height) / 2;
  return plan;
}

namespace {

struct ImageUnref {
  void operator()(pixman_image_t* image) const { pixman_image_unref(image); }
};
using Image = std::unique_ptr<pixman_image_t, ImageUnref>;

// One pass of scaling along one axis: from w x h to new_w x new_h where only one of the two
// changes. Downscaling low-passes with a Lanczos-3 window as wide as the output pixel;
// enlarging reconstructs with a cubic. Edges repeat their last pixel rather than fade.
std::vector<uint32_t> ScalePass(std::vector<uint32_t>& source, int w, int h, int new_w, int new_h) {
  std::vector<uint32_t> result(size_t(new_w) * new_h);
  // Both images wrap the vectors' memory without copying it, so the vectors must stay put while
  // pixman draws. The last argument is the row length in bytes.
  Image from(pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, source.data(), w * 4));
  Image to(pixman_image_create_bits(PIXMAN_x8r8g8b8, new_w, new_h, result.data(), new_w * 4));
  // Source pixels per output pixel, as pixman's transform leads from the destination back to the
  // source: 640 to 320 gives 2, so above 1 means shrinking.
  const double scale_x = double(w) / new_w, scale_y = double(h) / new_h;
  pixman_transform_t transform;
  pixman_transform_init_scale(&transform, pixman_double_to_fixed(scale_x),
                              pixman_double_to_fixed(scale_y));
  pixman_image_set_transform(from.get(), &transform);
  auto kernels = [](double scale, pixman_kernel_t* reconstruct, pixman_kernel_t* sample) {
    if (scale > 1.0) {
      *reconstruct = PIXMAN_KERNEL_IMPULSE;
      *sample = PIXMAN_KERNEL_LANCZOS3;
    } else if (scale < 1.0) {
      *reconstruct = PIXMAN_KERNEL_CUBIC;
      *sample = PIXMAN_KERNEL_IMPULSE;
    } else {
      // A box one pixel wide: each pixel as it is (two impulses would weigh nothing).
      *reconstruct = PIXMAN_KERNEL_BOX;
      *sample = PIXMAN_KERNEL_IMPULSE;
    }
  };
  pixman_kernel_t reconstruct_x, sample_x, reconstruct_y, sample_y;
  kernels(scale_x, &reconstruct_x, &sample_x);
  kernels(scale_y, &reconstruct_y, &sample_y);
  int count = 0;
  // The two 4s are bits of sub-pixel position: the filter is tabulated at 16 phases on each axis.
  pixman_fixed_t* parameters = pixman_filter_create_separable_convolution(
      &count, pixman_double_to_fixed(scale_x), pixman_double_to_fixed(scale_y), reconstruct_x,
      reconstruct_y, sample_x, sample_y, 4, 4);
  pixman_image_set_filter(from.get(), PIXMAN_FILTER_SEPARABLE_CONVOLUTION, parameters, count);
  // pixman keeps its own copy of the parameters, so the table can go before the drawing.
  std::free(parameters);
  pixman_image_set_repeat(from.get(), PIXMAN_REPEAT_PAD);
  pixman_image_composite32(PIXMAN_OP_SRC, from.get(), nullptr, to.get(), 0, 0, 0, 0, 0, 0, new_w,
                           new_h);
  return result;
}

}  // namespace

// Reads three bytes a pixel and looks at neither the palette nor the clear mask, so Reshape
// expands indexed pictures first and scales the mask itself.
Picture Scale(const Picture& picture, int width, int height) {
  const size_t count = size_t(picture.width) * picture.height;
  std::vector<uint32_t> pixels(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = &picture.pixels[3 * i];
    // Components 18, 52, 86 pack to 0xFF123456; the loop at the end takes them apart by the same
    // shifts.
    pixels[i] = 0xFF000000u | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
  // Two passes, across then down, so each output pixel costs the two filters' lengths added
  // rather than multiplied.
  int w = picture.width, h = picture.height;
  // An axis that keeps its size is skipped, so its pixels are not filtered needlessly.
  if (width != w) {
    pixels = ScalePass(pixels, w, h, width, h);
    w = width;
  }
  if (height != h) {
    pixels = ScalePass(pixels, w, h, w, height);
    h = height;
  }
  Picture scaled;
  scaled.width = w;
  scaled.height = h;
  scaled.pixels.resize(size_t(w) * h * 3);
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    scaled.pixels[3 * i] = static_cast<uint8_t>(pixels[i] >> 16);
    scaled.pixels[3 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
    scaled.pixels[3 * i + 2] = static_cast<uint8_t>(pixels[i]);
  }
  return scaled;
}

// Crops, then scales, then frames. The plan must have been made for this picture's size, as the
// copies do not check its offsets.
Picture Reshape(const Picture& picture, const Plan& plan, Rgb background) {
  const bool same = plan.crop_x == 0 && plan.crop_y == 0 && plan.crop_width == picture.width &&
                    plan.crop_height == picture.height && !plan.Scales() &&
                    plan.width == plan.picture_width && plan.height == plan.picture_height;
  if (same) return picture;
  const size_t bytes = picture.indexed ? 1 : 3;
  Picture part;
  part.width = plan.crop_width;
  part.height = plan.crop_height;
  part.indexed = picture.indexed;
  part.palette = picture.palette;
  part.pixels.resize(size_t(part.width) * part.height * bytes);
  for (int y = 0; y < part.height; ++y) {
    // Row by row, because the source rows are longer than the cropped ones: with 320 columns and
    // crop_x 26, row 1 starts at pixel 346.
    std::memcpy(&part.pixels[size_t(y) * part.width * bytes],
                &picture.pixels[(size_t(y + plan.crop_y) * picture.width + plan.crop_x) * bytes],
                part.width * bytes);
  }
  // An empty mask means that no pixel is clear, and it stays empty.
  if (!picture.clear.empty()) {
    part.clear.resize(part.PixelCount());
    for (int y = 0; y < part.height; ++y) {
      std::memcpy(
          &part.clear[size_t(y) * size_t(part.width)],
          &picture.clear[size_t(y + plan.crop_y) * size_t(picture.width) + size_t(plan.crop_x)],
          size_t(part.width));
    }
  }
  if (plan.Scales()) {
    // Set aside here because part is replaced below and Scale returns no mask.
    std::vector<uint8_t> clear = std::move(part.clear);
    // Filtering blends neighbouring values, and a blend of two indices would name an unrelated
    // colour, so the indices become colours first.
    if (part.indexed) {
      Picture colours;
      colours.width = part.width;
      colours.height = part.height;
      colours.pixels.resize(size_t(part.width) * part.height * 3);
      for (size_t i = 0; i < part.pixels.size(); ++i) {
        const Rgb& c = part.palette[part.pixels[i]];
        colours.pixels[3 * i] = c.r;
        colours.pixels[3 * i + 1] = c.g;
        colours.pixels[3 * i + 2] = c.b;
      }
      part = std::move(colours);
    }
    const int from_width = part.width, from_height = part.height;
    part = Scale(part, plan.picture_width, plan.picture_height);
    // A pixel is clear where the source pixel under its centre is.
    if (!clear.empty()) {
      part.clear.resize(part.PixelCount());
      for (int y = 0; y < part.height; ++y) {
        // Shrinking 4 rows to 2 picks rows 1 and 3. Taking one source pixel keeps each mask value
        // whole, where a filter would give partly clear ones.
        const int sy = std::min(from_height - 1, int((y + 0.5) * from_height / part.height));
        for (int x = 0; x < part.width; ++x) {
          const int sx = std::min(from_width - 1, int((x + 0.5) * from_width / part.width));
          part.clear[size_t(y) * size_t(part.width) + size_t(x)] =
              clear[size_t(sy) * size_t(from_width) + size_t(sx)];
        }
      }
    }
  }
  if (plan.width == part.width && plan.height == part.height) return part;
  // The border: the background colour, by its own index in an indexed picture.
  const size_t size = part.indexed ? 1 : 3;
  Picture framed;
  framed.width = plan.width;
  framed.height = plan.height;
  framed.indexed = part.indexed;
  std::vector<uint8_t> fill;
  // Only an unscaled picture can still be indexed here; a scaled one takes the background as three
  // components.
  if (part.indexed) {
    const int index = BackgroundIndex(part, background);
    framed.palette = part.palette;
    fill = {static_cast<uint8_t>(index)};
  } else {
    fill = {background.r, background.g, background.b};
  }
  framed.pixels.resize(size_t(framed.width) * framed.height * size);
  for (size_t i = 0; i < size_t(framed.width) * framed.height; ++i) {
    std::memcpy(&framed.pixels[i * size], fill.data(), size);
  }
  for (int y = 0; y < part.height; ++y) {
    std::memcpy(&framed.pixels[(size_t(y + plan.top) * framed.width + plan.left) * size],
                &part.pixels[size_t(y) * part.width * size], part.width * size);
  }
  // The border is not part of the picture: it is clear, as its uncovered parts are.
  framed.clear.assign(framed.PixelCount(), 1);
  // The mask starts all clear, so the picture's own area must be written even when it has no mask,
  // or the whole picture would count as border.
  for (int y = 0; y < part.height; ++y) {
    for (int x = 0; x < part.width; ++x) {
      framed.clear[size_t(y + plan.top) * size_t(framed.width) + size_t(x + plan.left)] =
          part.clear.empty() ? 0 : part.clear[size_t(y) * size_t(part.width) + size_t(x)];
    }
  }
  return framed;
}

}  // namespace huewiden
