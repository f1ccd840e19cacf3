// SPDX-License-Identifier: GPL-3.0-or-later
// The text-screen operations every screen of the converter is built from.
#pragma once

#include <cstdint>
#include <string>

#include "state/state.h"

namespace mode13 {

// The console colours of the screen's roles: foreground 0..15, plus 16 for blinking, on
// black throughout.
namespace colour {
constexpr int16_t kBlack = 0;        // a band blanked to show nothing; every background
constexpr int16_t kInformation = 2;  // green: information lines, "Press any key"
constexpr int16_t kFrame = 7;        // light grey: message frames, the title's rule
constexpr int16_t kNotice = 8;       // dark grey: the title block's notice lines
constexpr int16_t kTitle = 10;       // light green: the title line
constexpr int16_t kTypedName = 14;   // yellow: the name prompts and the names typed at them
constexpr int16_t kQuestion = 15;    // bright white: questions, messages, the title's frame
constexpr int16_t kStarting = 30;    // yellow, blinking: " Initializing "
constexpr int16_t kWorking = 31;     // bright white, blinking: the program is at work
}  // namespace colour

// Frame styles of DrawBox.
namespace frame_style {
constexpr int16_t kSingle = 1;
constexpr int16_t kDouble = 2;
}  // namespace frame_style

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
