// SPDX-License-Identifier: GPL-3.0-or-later
// The 320 x 200 graphics screen in a terminal, through libchafa and libsixel: which kind of picture
// the terminal can show, where on the terminal the picture goes, and the bytes that draw it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "machine/pc/video.h"

namespace mode13 {

// How the terminal shows pictures: sixels, the kitty or iTerm2 image protocols, coloured
// Unicode block symbols, or not at all.
enum class PictureKind { kNone, kSymbols, kSixel, kKitty, kIterm };

// How many colours the symbols may take.
enum class SymbolColours { kDirect, k256, k16, k8 };

struct PictureChoice {
  PictureKind kind = PictureKind::kNone;
  SymbolColours colours = SymbolColours::k16;
  // Set when MODE13_GRAPHICS names no kind of picture; the kind is then kNone.
  std::string error;
};

// What the terminal described by these environment variables ("NAME=value") shows: the kind
// MODE13_GRAPHICS names (sixel, kitty, iterm, symbols, none), else what libchafa's terminal
// database makes of TERM, COLORTERM, TERM_PROGRAM and the like. A terminal multiplexer passes
// on no images, only symbols; NO_COLOR, an unknown or a dumb terminal gets no picture.
PictureChoice ChoosePicture(const std::vector<std::string>& environment);

// The words MODE13_GRAPHICS takes, and the kind each names.
const char* PictureKindName(PictureKind kind);

// Where the picture goes: a rectangle of terminal cells (from 0), and for the image protocols
// the image's size in pixels.
struct PictureArea {
  int left = 0;
  int top = 0;
  int columns = 0;
  int rows = 0;
  int pixel_width = 0;
  int pixel_height = 0;
  int cell_width = 0;  // a cell's size in pixels, as reported or taken
  int cell_height = 0;
  bool cell_size_taken = false;  // the terminal did not report it
  bool operator==(const PictureArea&) const = default;
};

// The largest area of the 4:3 shape the PC's monitor had that fits a terminal of columns x
// rows cells, centred. cell_width and cell_height are a cell's size in pixels, 0 when the
// terminal does not say (a cell is then taken as twice as high as wide, 8 x 16).
PictureArea FitPicture(PictureKind kind, int columns, int rows, int cell_width, int cell_height);

// Draws frames for one terminal. Holds libchafa's canvas between frames.
class TerminalPicture {
 public:
  TerminalPicture(const PictureChoice& choice, const std::vector<std::string>& environment);
  ~TerminalPicture();
  TerminalPicture(const TerminalPicture&) = delete;
  TerminalPicture& operator=(const TerminalPicture&) = delete;

  PictureKind kind() const { return kind_; }

  // Appends to *out the bytes that draw the 320 x 200 screen of palette indices, shown through
  // the DAC's 6-bit colours, over the area: cursor positioning included, the cursor's place
  // and the text attributes left as they were. What the terminal already shows from the last
  // frame over the same area is not sent again (see Forget).
  void Draw(const uint8_t* pixels, const Video::Dac& dac, const PictureArea& area,
            std::string* out);

  // The terminal no longer shows what was drawn (its screen was cleared): the next Draw draws
  // the whole frame. Otherwise sixels are sent only for the strips that changed.
  void Forget();

  // The bytes that take the pictures drawn so far off the terminal (a screen clear does it
  // for sixels and symbols; kitty keeps its images until told).
  std::string Erase() const;

  // Symbols: how many cells libchafa worked out for the last frame. A cell whose points are
  // those of one worked out in the same frame or a recent one takes what was made of it then.
  int cells_worked_out() const { return cells_worked_out_; }

 private:
  struct Chafa;
  class CellMemory;
  class Workers;
  struct SixelTile;
  class SixelCoder;
  void DrawSixels(const uint8_t* pixels, const Video::Dac& dac, const PictureArea& area,
                  std::string* out);
  void DrawChangedCells(const PictureArea& area);
  PictureKind kind_;
  SymbolColours colours_;
  std::unique_ptr<Chafa> chafa_;
  PictureArea canvas_area_;
  std::vector<uint8_t> rgb_;
  // Symbols: the frame of points the canvas shows and the screen and colours it came from,
  // the cells worked out lately, for each cell of a frame its entry among them (-1:
  // unchanged), the entries libchafa is to work out and their points packed, and the rows of
  // symbols the terminal shows.
  std::vector<uint8_t> shown_rgb_;
  std::vector<uint8_t> shown_pixels_;
  std::array<std::array<uint8_t, 3>, 256> shown_colours_{};
  bool cells_shown_ = false;
  std::unique_ptr<CellMemory> memory_;
  std::vector<int> changed_;  // the cells that changed, row by row
  std::vector<int> cell_entry_;
  std::vector<int> to_work_out_;
  std::vector<uint8_t> work_rgb_;
  std::unique_ptr<Workers> workers_;
  int cells_worked_out_ = 0;
  std::vector<std::string> shown_rows_;
  std::vector<SixelTile> tiles_;  // a sixel frame, tile by tile
  std::unique_ptr<SixelCoder> coder_;
  PictureArea sixel_area_;
  std::vector<int> column_source_;  // the screen column each of a frame's columns shows
};

}  // namespace mode13
