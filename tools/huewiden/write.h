// SPDX-License-Identifier: GPL-3.0-or-later
// The GIF87a file huewiden writes.
#pragma once

#include <string>
#include <vector>

#include "picture.h"

namespace huewiden {

// An indexed picture as GIF87a bytes: a 256-entry global colour table (the palette, then
// black), one image filling the screen, no extension blocks.
std::vector<uint8_t> EncodeGif87a(const Picture& picture);

}  // namespace huewiden
