// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a PNG, JPEG, GIF or BMP file into a Picture, each through its own library.
#pragma once

#include <string>

#include "picture.h"

namespace huewiden {

struct ReadOptions {
  Rgb background;  // shown through transparent and uncovered pixels
  int frame = 1;   // the GIF frame wanted, from 1
};

// The picture in the file, by its first bytes, not its name. Throws Refusal.
Picture ReadPicture(const std::string& path, const ReadOptions& options);

// Of an indexed picture, an index whose colour is the background, made so if possible:
// preferred if no pixel uses it, else a new entry, else any unused entry (its colour is
// replaced), else the entry nearest in colour.
int BackgroundIndex(Picture& picture, Rgb background, int preferred = -1);

}  // namespace huewiden
