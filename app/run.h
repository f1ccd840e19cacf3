// SPDX-License-Identifier: GPL-3.0-or-later
// The conversion run: from the named GIF to the finished picture pair.
#pragma once

#include "state/state.h"

namespace mode13 {

// Reads the GIF's header, refuses what cannot be converted, builds or reuses TEMP.RAW,
// makes the 200 rows on the screen or in memory and saves the pair; the program ends there.
// Returns only when the user declines the time estimate, with every file closed and
// ReuseRawFlag set: the caller asks the method question again.
void ConversionRun(State& s);

}  // namespace mode13
