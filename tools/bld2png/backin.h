// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures made or edited elsewhere, back into a picture pair: an 8-bit PCX, an 8-bit BMP,
// an indexed PNG or an IFF PBM or ILBM of 320 x 200, its indices and palette taken over
// unchanged (each 8-bit colour value narrowed to its top six bits).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pair.h"

namespace bld2png {

enum class PictureKind { kPcx, kBmp, kPng, kIff };

// The kind a file's first bytes show, if it is one of these.
std::optional<PictureKind> KindOf(std::span<const uint8_t> file);

// The larger a picture file to read in is, the less likely it is one of 320 x 200; this
// much leaves room for any metadata a paint program adds.
constexpr size_t kMostPictureBytes = 4 << 20;

// The pair a picture file holds; false with a sentence saying why it cannot be one.
bool ReadPicture(std::span<const uint8_t> file, Pair* pair, std::string* fault);

}  // namespace bld2png
