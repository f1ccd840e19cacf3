// SPDX-License-Identifier: GPL-3.0-or-later
// huewiden's command line.
#pragma once

#include <string>
#include <vector>

#include "colours.h"
#include "read.h"
#include "remap.h"
#include "shape.h"

namespace huewiden {

// --keep FIRST-LAST=SOURCE: entries FIRST..LAST fixed, taken from SOURCE ("vga" for the
// VGA's 16 text colours, or a palette file, at the same indices).
struct KeepRule {
  int first = 0, last = 0;
  std::string source;
};

struct Options {
  std::vector<std::string> inputs;
  std::string output;       // -o: one INPUT only
  std::string palette;      // --palette: a table to map onto, in its order
  std::string palette_out;  // --palette-out: where the table chosen is written
  std::vector<KeepRule> keep;
  int transparent = -1;
  bool shared = false, force = false, verbose = false;
  Dither dither = Dither::kNone;
  ReadOptions read;
  ShapeOptions shape;
  ColourOptions colours;

  // Whether the table is planned by the rules of one table (kept and reserved entries, a
  // given palette, a chosen dither) rather than made for one picture alone.
  bool TableRulesApply() const {
    return shared || !palette.empty() || !keep.empty() || transparent >= 0 ||
           dither != Dither::kNone;
  }
};

// Reads the command line into *options. Returns -1 to go on, or the status to end with
// (after --help or --version, or a usage error already reported on standard error).
int ParseCommandLine(int argc, char** argv, Options* options);

// A usage error on standard error, with the usual hint; returns the usage status.
int UsageError(const std::string& message);

}  // namespace huewiden
