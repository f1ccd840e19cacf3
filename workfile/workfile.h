// SPDX-License-Identifier: GPL-3.0-or-later
// TEMP.RAW, the decoded raster: ImageWidth × ImageHeight bytes, no header, row y at
// offset y × ImageWidth. It stays on disk so that a later run can use it again.
//
// When TEMP.RAW can be neither created nor opened, the program rings the bell, clears the
// screen, prints the DOS error code on a line of its own and ends at once with
// exit_status::kWorkFileFailed (no message box, no exit sequence).
#pragma once

#include <cstdint>

#include "state/state.h"

namespace mode13 {

// Creates TEMP.RAW (an existing one is cut to nothing), writes ImageHeight rows of
// ImageWidth bytes from WorkBuffer (the zeros of start-up) so that every row has its place,
// goes back to the start and decodes the GIF raster into it from GifFile, which stands
// after its header. The file is closed again. A GIF without an image separator closes the
// file and ends the program through ShowMessageAndExit with "Bad GIF separator !".
void BuildWorkFile(State& s);

// TEMP.RAW is in place, decoded from InputName: the host may keep its record of that.
void WorkFilePlaced(State& s);

// Opens TEMP.RAW for reading and writing (sharing: compatibility) and returns its handle.
int16_t OpenWorkFile(State& s);

// The end of the program when TEMP.RAW cannot be created or opened.
[[noreturn]] void WorkFileFailed(State& s, int16_t error);

}  // namespace mode13
