// SPDX-License-Identifier: GPL-3.0-or-later
// huewiden for the web page: a picture the browser has decoded (RGBA pixels, its colours as
// the file has them), or a GIF's own bytes, made into the GIF87a the command would write for
// the same options. Runs in a worker (picture_worker.js), one picture at a time.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "tools/huewiden/convert.h"
#include "tools/huewiden/declared.h"
#include "tools/huewiden/read.h"

namespace {

std::vector<uint8_t> gif;
std::string message;
huewiden::Declared declared;

// The options the page offers: shape 0 as huewiden chooses (fitted to 4:3, VGA-native art
// kept), 1 fitted always (--fit), 2 cropped (--fill), 3 as it is (--stretch); colours 32..256;
// background 0xRRGGBB.
huewiden::ShapeOptions Shaping(int shape, huewiden::Rgb background) {
  using huewiden::Shape;
  huewiden::ShapeOptions options;
  options.shape = shape == 2 ? Shape::kFill : shape == 3 ? Shape::kStretch : Shape::kFit;
  options.shape_given = shape == 1 || shape == 2;
  options.background = background;
  return options;
}

huewiden::ColourOptions Colouring(int colours) {
  huewiden::ColourOptions options;
  options.colours = colours < 32 ? 32 : colours > 256 ? 256 : colours;
  return options;
}

huewiden::Rgb Colour(int rgb) {
  return {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
          static_cast<uint8_t>(rgb)};
}

// Runs make(), keeping its GIF for huewiden_gif(); 1, or 0 with the reason.
template <typename Make>
int Keep(Make&& make) {
  gif.clear();
  message.clear();
  try {
    gif = make().gif;
    return 1;
  } catch (const huewiden::Refusal& refusal) {
    message = refusal.what();
  } catch (const std::bad_alloc&) {
    message = "out of memory";
  }
  return 0;
}

}  // namespace

// A picture the browser has decoded: width x height RGBA pixels.
extern "C" EMSCRIPTEN_KEEPALIVE int huewiden_convert(const uint8_t* rgba, int width, int height,
                                                     int shape, int colours, int background) {
  return Keep([&] {
    return huewiden::ConvertPicture(
        huewiden::PictureFromRgba(width, height, rgba, Colour(background)),
        Shaping(shape, Colour(background)), Colouring(colours));
  });
}

// A GIF file's bytes, read by huewiden's own GIF reader (its first frame, its table kept).
extern "C" EMSCRIPTEN_KEEPALIVE int huewiden_convert_gif(const uint8_t* bytes, int size,
                                                         int shape, int colours, int background) {
  return Keep([&] {
    huewiden::ReadOptions read;
    read.background = Colour(background);
    std::FILE* file = fmemopen(const_cast<uint8_t*>(bytes), static_cast<size_t>(size), "rb");
    if (!file) throw huewiden::Refusal("out of memory");
    huewiden::Picture picture;
    try {
      picture = huewiden::ReadPictureFrom(file, static_cast<uint64_t>(size), read);
    } catch (...) {
      std::fclose(file);
      throw;
    }
    std::fclose(file);
    return huewiden::ConvertPicture(std::move(picture), Shaping(shape, Colour(background)),
                                    Colouring(colours));
  });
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

// What a file's first bytes say: its kind (huewiden_kind) and, when the header declares it,
// its size (huewiden_declared_width, huewiden_declared_height), asked before anything
// decodes it. 1 when the size is declared.
extern "C" EMSCRIPTEN_KEEPALIVE int huewiden_look(const uint8_t* bytes, int size) {
  declared = huewiden::ReadDeclared({bytes, static_cast<size_t>(size)});
  return declared.sized ? 1 : 0;
}
extern "C" EMSCRIPTEN_KEEPALIVE const char* huewiden_kind() { return declared.kind.c_str(); }
extern "C" EMSCRIPTEN_KEEPALIVE double huewiden_declared_width() {
  return static_cast<double>(declared.width);
}
extern "C" EMSCRIPTEN_KEEPALIVE double huewiden_declared_height() {
  return static_cast<double>(declared.height);
}

// Where a PNG's chunks go wrong, "" when they are whole.
extern "C" EMSCRIPTEN_KEEPALIVE const char* huewiden_png_fault(const uint8_t* bytes, int size) {
  message = huewiden::PngChunkFault({bytes, static_cast<size_t>(size)});
  return message.c_str();
}

extern "C" EMSCRIPTEN_KEEPALIVE const uint8_t* huewiden_gif() { return gif.data(); }
extern "C" EMSCRIPTEN_KEEPALIVE int huewiden_gif_size() { return static_cast<int>(gif.size()); }
extern "C" EMSCRIPTEN_KEEPALIVE const char* huewiden_message() { return message.c_str(); }
