// The picture file pair: NAME.BLD with the 64,000 pixel bytes and NAME.PLT with the 768
// palette bytes, each a memory image: FDh, the segment and offset the bytes were saved from,
// their count (little-endian words), then the bytes.
#pragma once

#include <cstdint>

#include "state/state.h"

namespace mode13 {

// The numbered file the pair is written through (file 1 is the GIF, which may be open).
constexpr int kPictureFileNumber = 2;

// Writes OutputName + ".BLD" from PictureBuffer's pair, then OutputName + ".PLT" from
// PaletteBuffer's, each created afresh (a file of that name is replaced). A failure is
// raised as the runtime's error and leaves the file being written as far as it got; the
// palette file is not touched when the picture file fails.
void SavePicturePair(State& s);

}  // namespace mode13
