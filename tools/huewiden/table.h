// SPDX-License-Identifier: GPL-3.0-or-later
// One colour table for several pictures: chosen for all of them together (or given), with
// entries kept at fixed places and one kept for transparent pixels, and every picture mapped
// onto it, so that each GIF carries the same 256 entries and every .PLT the converter makes
// from them is the same file.
#pragma once

#include <vector>

#include "picture.h"
#include "remap.h"

namespace huewiden {

struct TableRules {
  std::vector<Rgb> given;                 // a palette to use as it is, in its order; or empty
  std::vector<std::pair<int, Rgb>> kept;  // entries fixed at their index
  int transparent = -1;                   // the entry of the clear pixels, kept out of all others
  int colours = 256;                      // at most this many entries for the pixels
  Dither dither = Dither::kNone;
  Rgb background;  // the transparent entry's colour when nothing sets it
};

// The entries the pixels may take and those left for averaging's mixes, by place.
enum class Role : uint8_t { kFree, kChosen, kKept, kTransparent };

struct Table {
  std::vector<Rgb> colours;  // 256 entries
  std::vector<Role> roles;   // 256 entries
};

// Chooses the table and maps every picture onto it: each comes back indexed, with the
// table's 256 colours as its palette. Throws Refusal when libimagequant fails.
Table ShareTable(std::vector<Picture>& pictures, const TableRules& rules);

}  // namespace huewiden
