// SPDX-License-Identifier: GPL-3.0-or-later
// The picture huewiden works on between reading and writing, the refusal it throws, and the
// limits that keep the memory a file can make it take in proportion to the file.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace huewiden {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// Either indexed (one palette index per pixel, every index below palette.size() <= 256) or
// true colour (three bytes per pixel, red, green, blue; palette empty). clear marks, one byte
// per pixel, the pixels the file made fully transparent (their colour is the background);
// it is empty when there are none.
struct Picture {
  int width = 0;
  int height = 0;
  bool indexed = false;
  std::vector<uint8_t> pixels;
  std::vector<Rgb> palette;
  std::vector<uint8_t> clear;
  size_t PixelCount() const { return size_t(width) * size_t(height); }
};

// Something wrong with a file, said in a few words; the caller adds the file's name.
class Refusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// No picture larger than this is taken, whatever its file holds: 64 Mi pixels
// (8,192 x 8,192) in 256 MiB of true colour.
constexpr uint64_t kMaxPixels = uint64_t{1} << 26;

// Refuses a declared size of no pixels or of more than kMaxPixels.
void CheckDeclaredSize(uint64_t width, uint64_t height);

// Refuses a declared size larger than a file of file_size bytes can fill, given the most
// pixels one byte of the format can make (its best compression): memory is then taken in
// proportion to the file, never to what a few bytes of header claim. what names the thing
// declared ("a screen", "frame 2").
void CheckDeclaredData(uint64_t width, uint64_t height, uint64_t file_size, double pixels_per_byte,
                       uint64_t allowance, const std::string& what);

// src over the background at the given opacity (0..255), rounded.
inline uint8_t Compose(uint8_t src, uint8_t alpha, uint8_t background) {
  return static_cast<uint8_t>((src * alpha + background * (255 - alpha) + 127) / 255);
}

}  // namespace huewiden
