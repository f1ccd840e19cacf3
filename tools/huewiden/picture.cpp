// SPDX-License-Identifier: GPL-3.0-or-later
// What every way into a Picture shares: the size check and the background's index.
#include <array>
#include <string>

#include "picture.h"
#include "read.h"

namespace huewiden {

// Refuses picture sizes with no pixels or too many, and finds an indexed picture an entry to show
// the background with. Neither function keeps state between calls. A bad size ends in a Refusal,
// while the search always returns an index; it may rewrite or append a palette entry but changes
// no pixel.
void CheckDeclaredSize(uint64_t width, uint64_t height) {
  if (width == 0 || height == 0) {
    throw Refusal("declares a size of " + std::to_string(width) + " x " + std::to_string(height) +
                  ": no pixels");
  }
  if (width * height > kMaxPixels) {
    throw Refusal("declares " + std::to_string(width) + " x " + std::to_string(height) +
                  " pixels, more than the 67,108,864 (8,192 x 8,192) huewiden takes");
  }
}

int BackgroundIndex(Picture& picture, Rgb background, int preferred) {
  std::array<bool, 256> used{};
  // Marks the entries that pixels refer to; recolouring one of those would change the picture.
  for (uint8_t index : picture.pixels) used[index] = true;
  auto& palette = picture.palette;
  if (preferred >= 0 && preferred < static_cast<int>(palette.size()) && !used[preferred]) {
    palette[preferred] = background;
    return preferred;
  }
  for (size_t i = 0; i < palette.size(); ++i) {
    if (used[i] && palette[i] == background) return static_cast<int>(i);
  }
  if (palette.size() < 256) {
    palette.push_back(background);
    return static_cast<int>(palette.size() - 1);
  }
  for (int i = 0; i < 256; ++i) {
    if (!used[i]) {
      palette[i] = background;
      return i;
    }
  }
  // All 256 entries are in use, so nothing can be altered and the nearest colour has to do.
  int best = 0;
  long best_distance = -1;
  for (int i = 0; i < 256; ++i) {
    const long dr = palette[i].r - background.r, dg = palette[i].g - background.g,
               db = palette[i].b - background.b;
    const long distance = dr * dr + dg * dg + db * db;
    if (best_distance < 0 || distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace huewiden
