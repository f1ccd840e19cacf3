// SPDX-License-Identifier: GPL-3.0-or-later
// The video adapter: current mode, the 256 DAC registers and the display status port.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "machine/pc/faults.h"
#include "machine/pc/memory.h"
#include "rules/screen.h"

namespace mode13 {


// What the display attached to the PC is.
struct DisplayKind {
  bool monochrome = false;  // an 80 x 25 monochrome adapter (no colours, no graphics)
  bool graphics = false;    // the 320 x 200 x 256 mode can be set
};

namespace video_mode {
constexpr uint8_t kColourText = 0x03;  // 80 x 25, 16 colours, text memory at B800h
constexpr uint8_t kMonoText = 0x07;    // 80 x 25 monochrome, text memory at B000h
constexpr uint8_t kGraphics = 0x13;    // 320 x 200 x 256, memory at A000h
}  // namespace video_mode

using rules::kTextColumns;
using rules::kTextRows;
// Each text cell is two bytes, character then attribute, stored row by row.
constexpr int kTextCellBytes = 2;
constexpr int kTextRowBytes = kTextColumns * kTextCellBytes;
// What a cleared text cell holds: a blank in light grey on black.
constexpr uint8_t kBlankAttribute = 0x07;

// The byte offset in text memory of the cell at (row, column), both from 1, on a screen of
// the given number of columns. The arithmetic is the 16-bit offset's, as on the PC: a
// column left of column 1 lands at the end of the row above.
constexpr uint16_t TextCellOffset(int row, int column, int columns = kTextColumns) {
  return static_cast<uint16_t>(((row - 1) * columns + (column - 1)) * kTextCellBytes);
}
using rules::kPictureHeight;
using rules::kPictureWidth;

// Horizontal scan rate of the VGA and the share of each line spent in retrace.
constexpr double kLineRate = 31469.0;
constexpr double kFrameRate = 70.0;
constexpr double kRetraceShare = 0.2;

class Video {
 public:
  using Dac = std::array<std::array<uint8_t, 3>, 256>;

  // The adapter works on the PC's memory for the display attached to it, which both
  // outlive it (the display may be settled after the adapter is made).
  Video(Memory& memory, const DisplayKind& display) : memory_(memory), display_(display) {}

  // What the adapter tells the PC around it: a mode switch has cleared the screen (the
  // console starts again at its top), and what the screen shows has changed (a mode, the
  // DAC), so that it may be shown.
  std::function<void()> mode_set;
  std::function<void()> changed;
  // Told of a mode the display cannot show; raises the program's error and does not return.
  PcFaultHook refused;

  uint8_t mode() const { return mode_; }
  bool graphics() const { return mode_ == video_mode::kGraphics; }
  uint16_t TextSegment() const {
    return display_.monochrome ? kMonoTextSegment : kColourTextSegment;
  }

  // INT 10h, AH = 00h: set the mode, clear its memory, load the default palette. A mode the
  // display cannot show is refused through `refused` (the runtime's error 5).
  void SetMode(uint8_t mode);
  // INT 10h, AX = 1012h: load count DAC registers from first on, three bytes each.
  void SetDacBlock(int first, int count, const uint8_t* rgb);
  const Dac& dac() const { return dac_; }

  // Text columns of the current mode: 80, or 40 on the graphics screen's 8 x 8 grid.
  int TextColumnsNow() const { return graphics() ? 40 : kTextColumns; }
  // The console's character output on the graphics screen: the 8 x 8 glyph of a code page
  // 437 character at a cell of the 40 x 25 grid (from 1), set pixels in the colour and the
  // rest of the cell in colour 0, written into graphics memory.
  void DrawGraphicsChar(int row, int column, uint8_t ch, uint8_t colour);

  // Bit 0 of the display status port at this time on the machine's clock: 1 while the beam
  // is in horizontal or vertical retrace. Bit 3: 1 during vertical retrace.
  uint8_t StatusPort(double seconds) const;

  // Character and attribute at (row, column), both from 1, on the current text page.
  uint8_t CharAt(int row, int column) const;
  uint8_t AttributeAt(int row, int column) const;
  // One text row as its code page 437 characters.
  std::string RowBytes(int row) const;
  // One text row as UTF-8, trailing blanks trimmed when asked.
  std::string RowText(int row, bool trim = true) const;
  // The whole text screen as UTF-8, 25 lines, trailing blanks trimmed.
  std::string ScreenText() const;

 private:
  void LoadDefaultPalette();
  void Changed() const {
    if (changed) changed();
  }
  Memory& memory_;
  const DisplayKind& display_;
  uint8_t mode_ = video_mode::kColourText;
  Dac dac_{};
};

}  // namespace mode13
