// SPDX-License-Identifier: GPL-3.0-or-later
// The picture file pair: NAME.BLD with the 64,000 pixel bytes and NAME.PLT with the 768
// palette bytes, each a memory image: FDh, the segment and offset the bytes were saved from,
// their count (little-endian words), then the bytes.
#pragma once

#include <cstdint>

#include "machine/hostfiles/aside.h"
#include "state/state.h"

namespace mode13 {

// The numbered file the pair is written through (file 1 is the GIF, which may be open).
constexpr int kPictureFileNumber = 2;

// Writes OutputName + ".BLD" from PictureBuffer's pair, then OutputName + ".PLT" from
// PaletteBuffer's, each created afresh. The host writes them aside and puts both in place
// once both are whole, replacing files of those names only when told to (the zoom pair);
// otherwise a name taken meanwhile is error 58. A failure is raised as the runtime's error
// and leaves no file of either name from this save.
void SavePicturePair(State& s, Placing how = Placing::kNoReplace);

}  // namespace mode13
