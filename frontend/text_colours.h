// SPDX-License-Identifier: GPL-3.0-or-later
// The PC's text colours on a terminal: which of the terminal's colours and attributes show each
// of the PC's 256 attribute bytes, on every kind of terminal from monochrome to 24-bit colour.
// The rules: the text is as close to the PC's colours as the terminal can show them; bright
// foregrounds are made bold only where the terminal has no bright colours; the background is
// the PC's, so a terminal with a light background of its own never shows one the PC did not
// ask for; and a cell shows nothing exactly where the PC's does (foreground = background).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

namespace mode13 {

// The colours a terminal has, from the number its terminfo entry gives.
enum class ColourDepth {
  kMono,     // none, or NO_COLOR asked for none
  kEight,    // the eight ANSI colours; bold makes them bright
  kSixteen,  // the eight and their bright eight
  k88,       // xterm's 88: sixteen, a 4 x 4 x 4 colour cube and eight greys
  k256,      // xterm's 256: sixteen, a 6 x 6 x 6 colour cube and 24 greys
  kDirect,   // 24-bit: a colour's number is its 0xRRGGBB
};

ColourDepth DepthFor(int colours, bool no_color);
const char* DepthName(ColourDepth depth);

// How a terminal shows one attribute byte.
struct CellStyle {
  // The terminal's colour numbers (palette indices, or 0xRRGGBB on a 24-bit terminal); -1
  // without colours.
  int foreground = -1;
  int background = -1;
  bool bold = false;
  bool dim = false;
  bool underline = false;
  bool reverse = false;
  bool blink = false;
  bool hidden = false;  // the character does not show, only its background
  bool operator==(const CellStyle&) const = default;
};

CellStyle StyleFor(uint8_t attribute, ColourDepth depth);

// The nearest colour to rgb (0xRRGGBB) that a terminal of this depth shows the same
// everywhere: on 88 and 256 colours one of the cube's or the grey ramp's (the first sixteen
// follow the user's own palette), on a 24-bit terminal the colour itself.
int NearestTerminalColour(uint32_t rgb, ColourDepth depth);
// What xterm shows for a colour number of the cube and the grey ramp (16 and up), 0xRRGGBB.
uint32_t FixedTerminalColour(int index, ColourDepth depth);

// The style as one SGR sequence, for text written straight to a terminal: "\033[0;1;37;40m".
std::string SgrFor(const CellStyle& style, ColourDepth depth);

// Colour pairs as curses numbers them, given out once for each pair of colours the screen
// uses and never redefined while cells show them. When the terminal's pairs run out, a
// pair of colours takes the foreground's pair on the first background asked for (black on
// the PC's screens), so that its text stays readable.
class ColourPairs {
 public:
  // define(pair, foreground, background) makes a pair; count is the terminal's number of
  // pairs, of which pair 0 is the terminal's own and not used.
  ColourPairs(int count, std::function<void(int, int, int)> define)
      : count_(count), define_(std::move(define)) {}

  int PairFor(int foreground, int background);

 private:
  int count_;
  std::function<void(int, int, int)> define_;
  std::map<std::pair<int, int>, int> pairs_;
  std::map<int, int> first_of_foreground_;
  int next_ = 1;
};

}  // namespace mode13
