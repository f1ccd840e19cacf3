// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a PNG, JPEG, GIF or BMP file into a Picture, each through its own library.
#pragma once

#include <cstdio>
#include <string>

#include "picture.h"

namespace huewiden {

struct ReadOptions {
  Rgb background;  // shown through transparent and uncovered pixels
  int frame = 1;   // the GIF frame wanted, from 1
};

// The picture in the file at path, by its first bytes, not its name. The file is opened
// once and must be a regular file (a FIFO or a device would hang or never end). Throws
// Refusal.
Picture ReadPicture(const std::string& path, const ReadOptions& options);

// The same from a stream already open at its start, of size bytes.
Picture ReadPictureFrom(std::FILE* file, uint64_t size, const ReadOptions& options);

// One reader each, from a stream at its start; size bounds what the file can declare.
Picture ReadPng(std::FILE* file, uint64_t size, const ReadOptions& options);
Picture ReadJpeg(std::FILE* file, uint64_t size, const ReadOptions& options);
Picture ReadGif(std::FILE* file, uint64_t size, const ReadOptions& options);
Picture ReadBmp(std::FILE* file, uint64_t size, const ReadOptions& options);

// Of an indexed picture, an index whose colour is the background, made so if possible:
// preferred if no pixel uses it, else a new entry, else any unused entry (its colour is
// replaced), else the entry nearest in colour.
int BackgroundIndex(Picture& picture, Rgb background, int preferred = -1);

}  // namespace huewiden
