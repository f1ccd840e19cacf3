// SPDX-License-Identifier: GPL-3.0-or-later
// huewiden for the web page: a picture the browser has decoded (RGBA pixels, its colours as
// the file has them) made into the GIF87a the command would write for the same options.
// Runs in a worker (picture_worker.js), one picture at a time.
#include <emscripten.h>

#include <cerrno>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "tools/huewiden/convert.h"
#include "web/linux_rename.h"

namespace {

std::vector<uint8_t> gif;
std::string message;

}  // namespace

// shape: 0 fit, 1 fill, 2 stretch; colours 32..256; background 0xRRGGBB. Returns 1 with the
// GIF ready for huewiden_gif(), or 0 with the reason in huewiden_message().
extern "C" EMSCRIPTEN_KEEPALIVE int huewiden_convert(const uint8_t* rgba, int width, int height,
                                                     int shape, int colours, int dither,
                                                     int background) {
  using namespace huewiden;
  gif.clear();
  message.clear();
  try {
    const Rgb back{static_cast<uint8_t>(background >> 16), static_cast<uint8_t>(background >> 8),
                   static_cast<uint8_t>(background)};
    ShapeOptions shape_options;
    shape_options.shape = shape == 1 ? Shape::kFill : shape == 2 ? Shape::kStretch : Shape::kFit;
    shape_options.background = back;
    ColourOptions colour_options;
    colour_options.colours = colours < 32 ? 32 : colours > 256 ? 256 : colours;
    colour_options.dither = dither != 0;
    gif = ConvertPicture(PictureFromRgba(width, height, rgba, back), shape_options,
                         colour_options)
              .gif;
    return 1;
  } catch (const Refusal& refusal) {
    message = refusal.what();
  } catch (const std::bad_alloc&) {
    message = "out of memory";
  }
  return 0;
}

// Whether huewiden takes a picture of the size a file declares, asked before the browser
// decodes it (and takes four bytes a pixel for it): 1, or 0 with the reason.
extern "C" EMSCRIPTEN_KEEPALIVE int huewiden_check_size(double width, double height) {
  message.clear();
  try {
    huewiden::CheckDeclaredSize(static_cast<uint64_t>(width), static_cast<uint64_t>(height));
    return 1;
  } catch (const huewiden::Refusal& refusal) {
    message = refusal.what();
  }
  return 0;
}

extern "C" EMSCRIPTEN_KEEPALIVE const uint8_t* huewiden_gif() { return gif.data(); }
extern "C" EMSCRIPTEN_KEEPALIVE int huewiden_gif_size() { return static_cast<int>(gif.size()); }
extern "C" EMSCRIPTEN_KEEPALIVE const char* huewiden_message() { return message.c_str(); }

extern "C" int renameat2(int, const char*, int, const char*, unsigned) {
  errno = EINVAL;
  return -1;
}
