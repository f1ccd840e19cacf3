// SPDX-License-Identifier: GPL-3.0-or-later
// Mapping a picture onto a given palette: each colour to the entry that looks nearest
// (matched in Oklab, a perceptual space, as the VGA shows the entries), with or without
// dithering, whose error is spread in linear light.
#pragma once

#include <array>
#include <vector>

#include "picture.h"

namespace huewiden {

enum class Dither { kNone, kFloydSteinberg, kAtkinson, kBayer4, kBayer8 };

struct RemapOptions {
  Dither dither = Dither::kNone;
  std::array<bool, 256> allowed{};  // the entries a pixel may take
  int transparent = -1;             // where the picture's clear pixels go, or -1
};

// Each picture's pixels as indices into palette (at most 256 entries, at least one
// allowed). An indexed picture is taken by its colours. Clear pixels go to
// options.transparent.
std::vector<std::vector<uint8_t>> Remap(const std::vector<const Picture*>& pictures,
                                        const std::vector<Rgb>& palette,
                                        const RemapOptions& options);

}  // namespace huewiden
