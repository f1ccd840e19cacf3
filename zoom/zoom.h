// SPDX-License-Identifier: GPL-3.0-or-later
// The zoom stage after a conversion with graphics: a dotted capture box moved and sized over
// the finished picture with the keyboard, and the part of the source image under it rendered
// again at the full 320 x 200 size, straight from TEMP.RAW, which can be saved as "zoom".
//
// The box and the region are two views of one choice: the box covers ZoomFactor of the
// screen's width and height, the region ZoomFactor of the image's, and both start at the same
// relative position.
#pragma once

#include <cstdint>

#include "state/zoom_state.h"

namespace mode13 {

struct State;

namespace zoom {
constexpr double kStartFactor = 0.5;
// Step of + and -, kept in single precision and added in double, so that repeated steps
// drift slightly from exact multiples of 0.025.
constexpr double kFactorStep = 0.025f;
constexpr double kLargestFactor = 1.0;
constexpr double kSmallestFactor = 0.2f;
// Outline styles: each position of the outline is set by exactly one of the two passes.
constexpr uint16_t kFirstStyle = 0xAAAA;
constexpr uint16_t kSecondStyle = 0x5555;
constexpr int16_t kFirstColour = 255;
constexpr int16_t kSecondColour = 0;
// The tone before rendering: 800 Hz for one clock tick.
constexpr unsigned kToneHertz = 800;
constexpr double kToneTicks = 1;
}  // namespace zoom

// The stage: instructions, box, rendering, viewing. Ends in ExitProgram, either with "X" at
// the instructions or with Return after viewing a zoom, which saves it as the "zoom" pair
// and closes TEMP.RAW (work_file_handle, open since the full pass).
[[noreturn]] void PickNZoom(State& s, int16_t work_file_handle);

// The box loop: starts from the default box at (0, 0) with the current factor, moves and
// sizes it with the keys until Return or Esc (ReselectFlag 1).
void MoveCaptureBox(State& s);
// Restores the picture, sizes region and box from ZoomFactor (refusing growth past the right
// or bottom edge of the screen) and draws the box.
void SizeCaptureBox(State& s);
// The dotted outline of the box at its position and size.
void DrawCaptureBox(State& s);
// Renders the region under the box onto the whole screen.
void RenderZoom(State& s);

// The TEMP.RAW record that output row r (1..200) of the zoom is made from, given the region
// that RenderZoom has set.
int16_t ZoomRecord(const ZoomState& z, int16_t r);

}  // namespace mode13
