// SPDX-License-Identifier: GPL-3.0-or-later
// What a sixel terminal shows after the bytes a program wrote to it: every sixel image is
// decoded by libsixel and painted at the cell where the cursor was put for it, over what the
// images before it painted; a screen clear (ESC [ 2 J) wipes the pixels. Only the cursor
// placing (ESC [ row ; column H) that comes before an image is followed, which is how the
// terminal front-end places its images.
#pragma once

#include <sixel.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace mode13::testing {

class SixelScreen {
 public:
  // A pixel no image has painted.
  static constexpr std::array<int, 3> kUnpainted = {-1, -1, -1};

  SixelScreen(int columns, int rows, int cell_width, int cell_height)
      : width_(columns * cell_width),
        height_(rows * cell_height),
        cell_width_(cell_width),
        cell_height_(cell_height),
        pixels_(static_cast<size_t>(width_) * height_, kUnpainted) {}

  // Follows the bytes from the first on (call it again with more bytes: it goes on from where
  // it stopped). An image not decoded whole is counted in failed().
  void Feed(const std::string& bytes) {
    size_t at = fed_;
    while (at < bytes.size()) {
      if (bytes[at] != '\033' || at + 1 >= bytes.size()) {
        ++at;
        continue;
      }
      if (bytes[at + 1] == 'P') {
        const size_t end = bytes.find("\033\\", at);
        if (end == std::string::npos) break;  // the rest of the image has not come yet
        Paint(bytes.substr(at, end + 2 - at));
        at = end + 2;
        continue;
      }
      if (bytes[at + 1] == '[') {
        size_t end = at + 2;
        while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
        if (end >= bytes.size()) break;
        const std::string arguments = bytes.substr(at + 2, end - at - 2);
        if (bytes[end] == 'H') {
          const size_t semicolon = arguments.find(';');
          row_ = std::max(1, std::atoi(arguments.c_str())) - 1;
          column_ = semicolon == std::string::npos
                        ? 0
                        : std::max(1, std::atoi(arguments.c_str() + semicolon + 1)) - 1;
        } else if (bytes[end] == 'J' && arguments == "2") {
          std::fill(pixels_.begin(), pixels_.end(), kUnpainted);
          painted_ = {0, 0, 0, 0};
        }
        at = end + 1;
        continue;
      }
      at += 2;
    }
    fed_ = std::min(at, bytes.size());  // a sequence not whole yet is read again next time
  }

  // The pixels the images have painted since the last clear: the rectangle around them.
  struct Picture {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<std::array<int, 3>> rgb;
  };
  Picture Painted() const {
    Picture picture;
    picture.left = painted_[0];
    picture.top = painted_[1];
    picture.width = painted_[2] - painted_[0];
    picture.height = painted_[3] - painted_[1];
    for (int y = picture.top; y < painted_[3]; ++y) {
      for (int x = picture.left; x < painted_[2]; ++x)
        picture.rgb.push_back(pixels_[static_cast<size_t>(y) * width_ + x]);
    }
    return picture;
  }

  int images() const { return images_; }
  int failed() const { return failed_; }

 private:
  void Paint(std::string sixel) {
    unsigned char* pixels = nullptr;
    unsigned char* palette = nullptr;
    int width = 0, height = 0, colours = 0;
    if (SIXEL_FAILED(sixel_decode_raw(reinterpret_cast<unsigned char*>(sixel.data()),
                                      static_cast<int>(sixel.size()), &pixels, &width, &height,
                                      &palette, &colours, nullptr))) {
      ++failed_;
      return;
    }
    ++images_;
    const int left = column_ * cell_width_;
    const int top = row_ * cell_height_;
    for (int y = 0; y < height && top + y < height_; ++y) {
      for (int x = 0; x < width && left + x < width_; ++x) {
        const unsigned char* colour = palette + 3 * pixels[static_cast<size_t>(y) * width + x];
        pixels_[static_cast<size_t>(top + y) * width_ + left + x] = {colour[0], colour[1],
                                                                     colour[2]};
      }
    }
    const std::array<int, 4> image = {left, top, std::min(left + width, width_),
                                      std::min(top + height, height_)};
    if (painted_[2] == painted_[0]) {
      painted_ = image;
    } else {
      painted_ = {std::min(painted_[0], image[0]), std::min(painted_[1], image[1]),
                  std::max(painted_[2], image[2]), std::max(painted_[3], image[3])};
    }
    std::free(pixels);
    std::free(palette);
  }

  int width_, height_, cell_width_, cell_height_;
  std::vector<std::array<int, 3>> pixels_;
  std::array<int, 4> painted_ = {0, 0, 0, 0};  // left, top, right, bottom
  int row_ = 0;
  int column_ = 0;
  size_t fed_ = 0;
  int images_ = 0;
  int failed_ = 0;
};

}  // namespace mode13::testing
