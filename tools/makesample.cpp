// SPDX-License-Identifier: GPL-3.0-or-later
// makesample: draws the sample picture, a sunset over the sea, and writes it as a 640 x 480,
// 256-colour GIF87a with the project's own GIF writer.
//
//   makesample OUT.gif
#include <cmath>
#include <cstdio>
#include <vector>

#include "gifwrite/gif_writer.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kHorizon = 300;

// Palette: 0..95 the sky from deep blue to orange, 96..127 the sun, 128..191 the sea,
// 192..255 the hills.
void Palette(uint8_t rgb[256][3]) {
  auto mix = [](double a, double b, double t) { return static_cast<uint8_t>(a + (b - a) * t); };
  for (int i = 0; i < 96; ++i) {
    double t = i / 95.0;
    rgb[i][0] = mix(20, 255, t);
    rgb[i][1] = mix(24, 150, t * t);
    rgb[i][2] = mix(90, 60, t);
  }
  for (int i = 0; i < 32; ++i) {
    double t = i / 31.0;
    rgb[96 + i][0] = 255;
    rgb[96 + i][1] = mix(170, 250, t);
    rgb[96 + i][2] = mix(40, 200, t);
  }
  for (int i = 0; i < 64; ++i) {
    double t = i / 63.0;
    rgb[128 + i][0] = mix(10, 240, t * t);
    rgb[128 + i][1] = mix(30, 140, t);
    rgb[128 + i][2] = mix(70, 110, t);
  }
  for (int i = 0; i < 64; ++i) {
    double t = i / 63.0;
    rgb[192 + i][0] = mix(30, 120, t);
    rgb[192 + i][1] = mix(20, 60, t);
    rgb[192 + i][2] = mix(50, 90, t);
  }
}

uint8_t Pixel(int x, int y) {
  const double sun_x = 400, sun_y = 250, sun_r = 60;
  // Hills on the left that sink into the sea before they reach the sun.
  double hill = 250 + 25 * std::sin(x / 70.0) + 15 * std::sin(x / 23.0 + 1.3) +
                8 * std::sin(x / 9.0) + std::fmax(0, x - 220) * 0.9;
  if (y < kHorizon) {
    double d = std::hypot(x - sun_x, y - sun_y);
    if (d < sun_r) return static_cast<uint8_t>(96 + 31 * (1 - d / sun_r));
    if (y > hill) return static_cast<uint8_t>(192 + std::fmin(63, (y - hill) * 1.5));
    // Sky, with a little ordered dither so the gradient keeps its steps small.
    double t = static_cast<double>(y) / kHorizon + 0.25 * std::exp(-d / 140.0);
    double dither = ((x ^ y) & 3) / 4.0;
    return static_cast<uint8_t>(std::fmin(95, t * 90 + dither));
  }
  // The sea reflects the sun in broken bands.
  double depth = static_cast<double>(y - kHorizon) / (kHeight - kHorizon);
  double wave = std::sin(x / 11.0 + y * 0.9) * std::sin(y / 3.0);
  double glow = std::exp(-std::fabs(x - sun_x) / (40 + 90 * depth));
  double v = 63 * (0.75 - 0.6 * depth) * (0.5 + 0.5 * glow) + 10 * wave * glow;
  return static_cast<uint8_t>(128 + std::fmax(0, std::fmin(63, v)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: makesample OUT.gif\n");
    return 2;
  }
  uint8_t rgb[256][3];
  Palette(rgb);
  std::vector<uint8_t> pixels(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) pixels[y * kWidth + x] = Pixel(x, y);
  }
  using namespace mode13::gifwrite;
  Bytes gif = MakeGif(kWidth, kHeight, pixels, 8);
  // Replace the writer's own colour table (13 bytes in) with the picture's.
  for (int i = 0; i < 256; ++i) {
    for (int k = 0; k < 3; ++k) gif[13 + 3 * i + k] = static_cast<char>(rgb[i][k]);
  }
  WriteFile(argv[1], gif);
  return 0;
}
