// The text-screen operations every screen of the converter is built from.
#pragma once

#include <cstdint>
#include <string>

#include "state/state.h"

namespace mode13 {

// The text on the row, centred, in the colour (which stays in force); the cursor is left at
// the start of the next row. Texts longer than 77 characters fall off the left edge and
// raise error 5.
void CenterText(State& s, const std::string& text, int16_t row, int16_t colour);
// A one-line message framed by a single line that opens out from its centre.
void MessageBox(State& s, const std::string& text, int16_t row, int16_t colour);
// Blanks rows top - 1 to bottom + 1 across the whole width.
void ClearArea(State& s, int16_t top, int16_t bottom);
// The framed title block on rows 1 to 7.
void TitleBox(State& s);
// A frame around the rectangle (top, left)-(bottom, right), written straight into text
// memory; the frame lies one cell outside the rectangle, whose inside is filled with spaces.
// Styles 0 blank, 1 single, 2 double, 3 double sides, 4+ double top and bottom. With animate
// 1 the frame opens out from the centre. Only the low byte of each number is used. Returns
// the number of frames drawn.
int DrawBox(State& s, int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t style,
            int16_t animate, int16_t foreground, int16_t background);

// The wording of the title block.
extern const char* const kTitleLine;
extern const char* const kNoticeLines[3];

}  // namespace mode13
