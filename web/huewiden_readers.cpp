// SPDX-License-Identifier: GPL-3.0-or-later
// In the page huewiden reads GIFs itself, with giflib as the command does (so a GIF keeps its
// table and indices); every other picture is decoded by the browser and comes in as RGBA
// pixels (huewiden_entry.cpp). These readers are never asked for there: a file that reaches
// one is refused as the page's own mistake.
#include <cstdio>

#include "tools/huewiden/read.h"

namespace huewiden {

namespace {

[[noreturn]] void DecodedByTheBrowser(const char* kind) {
  throw Refusal(std::string("a ") + kind + " is decoded by the browser in the page, not here");
}

}  // namespace

Picture ReadPng(std::FILE*, uint64_t, const ReadOptions&) { DecodedByTheBrowser("PNG"); }
Picture ReadJpeg(std::FILE*, uint64_t, const ReadOptions&) { DecodedByTheBrowser("JPEG"); }
Picture ReadBmp(std::FILE*, uint64_t, const ReadOptions&) { DecodedByTheBrowser("BMP"); }

}  // namespace huewiden
