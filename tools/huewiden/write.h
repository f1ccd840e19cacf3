// SPDX-License-Identifier: GPL-3.0-or-later
// Writing the GIF87a file, whole or not at all.
#pragma once

#include <string>
#include <vector>

#include "picture.h"

namespace huewiden {

// An indexed picture as GIF87a bytes: a 256-entry global colour table (the palette, then
// black), one image filling the screen, no extension blocks.
std::vector<uint8_t> EncodeGif87a(const Picture& picture);

// The bytes put at path through a temporary file beside it and a rename, so that path never
// holds part of a file. Without replace an existing path is left alone and refused. Throws
// Refusal (the message names no file; the caller knows it is path).
void PlaceFile(const std::string& path, const std::vector<uint8_t>& bytes, bool replace);

// The temporary file being written, removed if the program is interrupted.
void RemoveTemporaryOnSignal();

}  // namespace huewiden
