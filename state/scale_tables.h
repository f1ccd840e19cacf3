// SPDX-License-Identifier: GPL-3.0-or-later
// The scalers' own tables: the copy of the column map and the nearest-colour search tables.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "rules/screen.h"

namespace mode13 {

struct ScaleTables {
  // The row scaler's copy of ColumnMap, filled by LoadColumnMap.
  std::array<uint16_t, rules::kPictureWidth> columns{};

  // Nearest-colour search: components of each palette entry and the table of squares, filled
  // by LoadSearchPalette and changed by nothing else.
  std::array<uint8_t, 256> red{}, green{}, blue{};
  std::array<uint16_t, 256> squares{};

  // Answers already found for targets whose components are all 0..63, one byte per target at
  // red * 4096 + green * 64 + blue. The cube is filled a cell of 4 x 4 x 4 targets at a time,
  // the first time a target of that cell is asked for; ready_cells marks the filled ones.
  // span_bounds holds, for each component, each span of four target values and each entry,
  // the least and the greatest square of the component's distance to the span, laid out as
  // [component][least, greatest][span][entry]. Bounds and cube are a cache of the tables
  // above, so a search over const tables may fill them: the first search that can use the
  // cube after LoadSearchPalette builds the bounds and empties the cube (a conversion that
  // never searches, as nearest-pixel scaling does not, never pays for either). Until
  // LoadSearchPalette is first called every search is a full one.
  mutable std::vector<uint8_t> answers;
  mutable std::array<bool, 16 * 16 * 16> ready_cells{};
  mutable std::vector<uint16_t> span_bounds;
  bool palette_loaded = false;
  mutable bool bounds_ready = false;

  // Answers every target with the full search over all 256 entries instead (for comparisons).
  bool plain_search = false;
};

}  // namespace mode13
