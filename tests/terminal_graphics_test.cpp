// SPDX-License-Identifier: GPL-3.0-or-later
// Which picture a terminal gets from its environment, and where on the terminal it goes.
#include "frontend/terminal_graphics.h"
#include "tests/sixel_screen.h"

#include <gtest/gtest.h>
#include <sixel.h>

#include <cstdlib>

#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace mode13 {
namespace {

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

TEST(ChoosePicture, FromTheEnvironment) {
  using K = PictureKind;
  using C = SymbolColours;
  const struct {
    const char* environment;
    PictureKind kind;
    SymbolColours colours;
  } kCases[] = {
      {"TERM=xterm-256color", K::kSymbols, C::kDirect},
      {"TERM=xterm-256color COLORTERM=truecolor", K::kSymbols, C::kDirect},
      {"TERM=linux", K::kSymbols, C::k16},
      {"TERM=screen", K::kSymbols, C::k256},
      {"TERM=tmux-256color TMUX=/tmp/tmux-0/default,1,0", K::kSymbols, C::k256},
      {"TERM=tmux-256color COLORTERM=truecolor TMUX=x", K::kSymbols, C::kDirect},
      {"TERM=xterm-kitty", K::kKitty, C::kDirect},
      {"TERM=xterm-256color TERM_PROGRAM=iTerm.app", K::kIterm, C::kDirect},
      {"TERM=xterm-256color TERM_PROGRAM=WezTerm", K::kSixel, C::kDirect},
      {"TERM=mlterm", K::kSixel, C::k256},
      {"TERM=foot", K::kSixel, C::k256},
      // Inside tmux or screen no image reaches the terminal around it.
      {"TERM=screen-256color TERM_PROGRAM=WezTerm STY=1.pts-0", K::kSymbols, C::k256},
      {"TERM=tmux-256color TMUX=x TERM_PROGRAM=iTerm.app", K::kSymbols, C::kDirect},
      {"TERM=xterm-kitty TMUX=x", K::kSymbols, C::kDirect},
      // No colours wanted, or nothing known of the terminal.
      {"TERM=xterm-kitty NO_COLOR=1", K::kNone, C::kDirect},
      {"TERM=dumb", K::kNone, C::k256},
      {"", K::kNone, C::k256},
      // Chosen by hand, whatever the terminal says.
      {"TERM=xterm MODE13_GRAPHICS=sixel", K::kSixel, C::k256},
      {"TERM=xterm-kitty MODE13_GRAPHICS=none", K::kNone, C::kDirect},
      {"TERM=linux MODE13_GRAPHICS=kitty", K::kKitty, C::k16},
      {"TERM=xterm MODE13_GRAPHICS=iterm", K::kIterm, C::k256},
      {"TERM=xterm-kitty MODE13_GRAPHICS=symbols", K::kSymbols, C::kDirect},
      {"TERM=xterm NO_COLOR=1 MODE13_GRAPHICS=sixel", K::kSixel, C::k256},
      // An empty choice is no choice.
      {"TERM=xterm-kitty MODE13_GRAPHICS=", K::kKitty, C::kDirect},
  };
  for (const auto& c : kCases) {
    const PictureChoice choice = ChoosePicture(Words(c.environment));
    EXPECT_EQ(choice.kind, c.kind) << c.environment;
    EXPECT_EQ(choice.colours, c.colours) << c.environment;
    EXPECT_EQ(choice.error, "") << c.environment;
  }
}

TEST(ChoosePicture, AnUnknownChoiceIsRefusedByName) {
  for (const char* value : {"Sixel", "blocks", "sixel "}) {
    const PictureChoice choice =
        ChoosePicture({"TERM=xterm-kitty", std::string("MODE13_GRAPHICS=") + value});
    EXPECT_EQ(choice.kind, PictureKind::kNone) << value;
    EXPECT_EQ(choice.error, std::string("MODE13_GRAPHICS is \"") + value +
                                "\"; it takes sixel, kitty, iterm, symbols or none.");
  }
}

TEST(FitPicture, LargestFourByThreeAreaCentred) {
  using K = PictureKind;
  const struct {
    PictureKind kind;
    int columns, rows, cell_width, cell_height;
    PictureArea area;  // left, top, columns, rows, pixel width and height, cell size, taken
  } kCases[] = {
      // Cells of unknown size count as 8 x 16: 24 rows are 384 pixels, 4:3 is 512 wide.
      {K::kSymbols, 80, 24, 0, 0, {8, 0, 64, 24, 512, 384, 8, 16, true}},
      {K::kSymbols, 200, 60, 0, 0, {20, 0, 160, 60, 1280, 960, 8, 16, true}},
      // Narrow and tall: the width decides, the height in whole cells.
      {K::kSymbols, 80, 100, 8, 16, {0, 35, 80, 30, 640, 480, 8, 16}},
      // The nearest whole number of cells: 23 rows x 17 pixels x 4/3 is 521, 52.1 cells.
      {K::kKitty, 100, 23, 10, 17, {24, 0, 52, 23, 520, 391, 10, 17}},
      // Sixels come in bands of six pixel rows.
      {K::kSixel, 100, 23, 10, 17, {24, 0, 52, 23, 520, 390, 10, 17}},
      {K::kSixel, 100, 36, 8, 16, {2, 0, 96, 36, 768, 576, 8, 16}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FitPicture(c.kind, c.columns, c.rows, c.cell_width, c.cell_height), c.area)
        << PictureKindName(c.kind) << " " << c.columns << " x " << c.rows;
  }
}

// A DAC whose 256 colours all differ.
Video::Dac DistinctColours() {
  Video::Dac dac{};
  for (int i = 0; i < 256; ++i) {
    dac[i] = {static_cast<uint8_t>(i & 63), static_cast<uint8_t>((i * 7) & 63),
              static_cast<uint8_t>(63 - (i >> 2))};
  }
  return dac;
}

// The terminal shows the screen over the area, every pixel in its own colour as the DAC
// holds it widened to eight bits, within one (the hundredths in which sixels carry a colour),
// and taken back to the DAC's six bits exactly the DAC's colour.
void ExpectShown(const testing::SixelScreen& terminal, const PictureArea& area,
                 const std::vector<uint8_t>& screen, const Video::Dac& dac,
                 const std::string& frame) {
  const testing::SixelScreen::Picture shown = terminal.Painted();
  EXPECT_EQ(terminal.failed(), 0) << frame;
  ASSERT_EQ(shown.left, area.left * area.cell_width) << frame;
  ASSERT_EQ(shown.top, area.top * area.cell_height) << frame;
  ASSERT_EQ(shown.width, area.pixel_width) << frame;
  ASSERT_EQ(shown.height, area.pixel_height) << frame;
  int wrong = 0;
  for (int y = 0; y < shown.height && wrong < 5; ++y) {
    for (int x = 0; x < shown.width; ++x) {
      const uint8_t index = screen[static_cast<size_t>(y * 200 / shown.height * 320 +
                                                       x * 320 / shown.width)];
      const auto& colour = shown.rgb[static_cast<size_t>(y * shown.width + x)];
      for (int c = 0; c < 3; ++c) {
        const int widened = dac[index][c] << 2 | dac[index][c] >> 4;
        const int six_bits = (colour[c] * 63 + 127) / 255;
        if (std::abs(colour[c] - widened) > 1 || six_bits != dac[index][c]) {
          ADD_FAILURE() << frame << ": pixel " << x << "," << y << " index " << int{index}
                        << " component " << c << ": " << colour[c] << " for " << widened;
          ++wrong;
          break;
        }
      }
    }
  }
}

// Sixels take the screen's palette indices with the DAC's colours as they are: every pixel of
// a frame whose 256 colours all differ shows its own colour (within the hundredths in which
// sixels carry a colour), at the size the area asks, and nothing is re-quantised. The frame
// goes out in pieces, and a later frame sends only the pieces that changed: what the terminal
// shows is checked, every piece painted where it was placed over the ones before.
TEST(TerminalPicture, SixelsShowEveryPixelInItsOwnColour) {
  Video::Dac dac = DistinctColours();
  std::vector<uint8_t> screen(320 * 200);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) screen[static_cast<size_t>(y * 320 + x)] = static_cast<uint8_t>(x + 3 * y);
  }
  const PictureChoice choice{PictureKind::kSixel, SymbolColours::kDirect, ""};
  TerminalPicture picture(choice, {"TERM=xterm", "MODE13_GRAPHICS=sixel"});
  const PictureArea area = FitPicture(PictureKind::kSixel, 100, 30, 8, 16);
  ASSERT_EQ(area.pixel_width, 640);
  ASSERT_EQ(area.pixel_height, 480);
  testing::SixelScreen terminal(100, 30, 8, 16);
  std::string sent;
  const auto draw = [&] {
    std::string out;
    picture.Draw(screen.data(), dac, area, &out);
    sent += out;
    terminal.Feed(sent);
    return out.size();
  };
  const auto expect_shown = [&](const char* frame) {
    ExpectShown(terminal, area, screen, dac, frame);
  };

  const size_t whole = draw();
  expect_shown("the first frame");
  EXPECT_EQ(draw(), 0u) << "nothing changed, nothing sent";

  // A dotted line of eight pixels: only the piece under it goes out again.
  for (int x = 100; x < 108; x += 2) screen[static_cast<size_t>(60 * 320 + x)] = 0;
  EXPECT_LT(draw(), whole / 10);
  expect_shown("a line drawn");

  // One colour of the DAC changed: the pieces that show it.
  dac[static_cast<size_t>(screen[150 * 320 + 300])] = {63, 0, 0};
  const size_t images = static_cast<size_t>(terminal.images());
  draw();
  EXPECT_GT(static_cast<size_t>(terminal.images()), images);
  expect_shown("a colour changed");

  // After the screen was cleared, the whole frame again.
  picture.Forget();
  sent += "\033[2J";
  EXPECT_GE(draw(), whole * 9 / 10);
  expect_shown("after a clear");
}

// A terminal that does not say how large its cells are gets the frame as one image: tiles
// placed on cells of a size only taken would leave gaps where the real cells differ.
TEST(TerminalPicture, SixelsOnCellsOfAnUnknownSizeAreOneImage) {
  Video::Dac dac{};
  for (int i = 0; i < 256; ++i) dac[i] = {static_cast<uint8_t>(i >> 2), 0, 0};
  std::vector<uint8_t> screen(320 * 200);
  for (size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<uint8_t>(i % 320);
  TerminalPicture picture({PictureKind::kSixel, SymbolColours::kDirect, ""}, {"TERM=xterm"});
  for (const auto& [cell_width, cell_height, images] : {std::tuple{0, 0, 1}, {8, 16, 60}}) {
    const PictureArea area = FitPicture(PictureKind::kSixel, 100, 30, cell_width, cell_height);
    std::string out;
    picture.Forget();
    picture.Draw(screen.data(), dac, area, &out);
    testing::SixelScreen terminal(100, 30, 8, 16);
    terminal.Feed(out);
    EXPECT_EQ(terminal.images(), images) << cell_width << " x " << cell_height;
    EXPECT_EQ(terminal.Painted().width, 640);
    EXPECT_EQ(terminal.Painted().height, 480);
  }
}

// Screens that take the sixels' every form: one colour over the whole width (runs longer
// than any count of one digit), all 256 colours in every band, rows of two colours taking
// turns within a band, noise (colours coming back after gaps), and columns of one pixel; on
// cells whose size makes tiles of odd widths and heights, and as one image.
TEST(TerminalPicture, SixelsOfEveryKindOfScreenShowItsColours) {
  uint32_t seed = 12345;
  const auto noise = [&] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  };
  const struct {
    const char* name;
    std::function<uint8_t(int, int)> pixel;
  } kScreens[] = {
      {"one colour", [](int, int) { return uint8_t{77}; }},
      {"every colour in a band", [](int x, int y) { return static_cast<uint8_t>(x + y); }},
      {"rows taking turns", [](int, int y) { return static_cast<uint8_t>(y % 2 ? 5 : 250); }},
      {"noise", [&](int, int) { return noise(); }},
      {"columns", [](int x, int y) { return static_cast<uint8_t>(x % 3 == 0 ? y : 255 - y); }},
  };
  const Video::Dac dac = DistinctColours();
  for (const auto& [name, pixel] : kScreens) {
    std::vector<uint8_t> screen(320 * 200);
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) screen[static_cast<size_t>(y * 320 + x)] = pixel(x, y);
    }
    for (const auto& [cell_width, cell_height] : {std::pair{7, 13}, {0, 0}}) {
      TerminalPicture picture({PictureKind::kSixel, SymbolColours::kDirect, ""}, {"TERM=xterm"});
      const PictureArea area = FitPicture(PictureKind::kSixel, 97, 31, cell_width, cell_height);
      std::string out;
      picture.Draw(screen.data(), dac, area, &out);
      testing::SixelScreen terminal(97, 31, area.cell_width, area.cell_height);
      terminal.Feed(out);
      ExpectShown(terminal, area, screen, dac,
                  std::string(name) + " on cells of " + std::to_string(cell_width) + " x " +
                      std::to_string(cell_height));
    }
  }
}

// A cell as a person sees it: the symbol, the colour it is drawn in (none for a blank) and
// the colour behind it, each as the SGR code that set it ("2;r;g;b", "5;n", "34", ...).
struct Look {
  std::string symbol, ink, paper;
  bool operator==(const Look&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Look& look) {
  return out << "[" << look.symbol << " " << look.ink << "/" << look.paper << "]";
}

// The cells of a row of symbols, following its colour codes.
std::vector<Look> LooksOf(const std::string& text) {
  std::vector<Look> cells;
  std::string ink = "39", paper = "49";
  bool reverse = false;
  for (size_t at = 0; at < text.size();) {
    if (text[at] == '\033') {
      const size_t end = text.find('m', at);
      std::vector<std::string> codes;
      std::istringstream list(text.substr(at + 2, end - at - 2));
      for (std::string code; std::getline(list, code, ';');) codes.push_back(code);
      if (codes.empty()) codes.push_back("0");
      for (size_t i = 0; i < codes.size(); ++i) {
        const int code = std::stoi(codes[i]);
        if (code == 0) {
          ink = "39", paper = "49", reverse = false;
        } else if (code == 7) {
          reverse = true;
        } else if (code == 38 || code == 48) {
          const size_t count = codes[i + 1] == "2" ? 4 : 2;
          std::string colour = codes[i + 1];
          for (size_t k = 2; k <= count; ++k) colour += ";" + codes[i + k];
          (code == 38 ? ink : paper) = colour;
          i += count;
        } else if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97) || code == 39) {
          ink = codes[i];
        } else {
          paper = codes[i];
        }
      }
      at = end + 1;
      continue;
    }
    size_t length = 1;
    while (at + length < text.size() && (text[at + length] & 0xC0) == 0x80) ++length;
    Look look{text.substr(at, length), reverse ? paper : ink, reverse ? ink : paper};
    if (look.symbol == " ") look.ink.clear();
    cells.push_back(look);
    at += length;
  }
  return cells;
}

// The rows of symbols a terminal shows after the bytes drawn: each row as it was last sent,
// from the cursor placing before it to the next placing or the end of the frame.
std::map<int, std::vector<Look>> SymbolRows(const std::string& bytes) {
  std::map<int, std::string> rows;
  static const std::regex kPlace("\033\\[([0-9]+);[0-9]+H");
  for (std::sregex_iterator at(bytes.begin(), bytes.end(), kPlace), end; at != end; ++at) {
    const size_t from = static_cast<size_t>(at->position() + at->length());
    size_t to = bytes.find("\0338", from);
    const auto next = std::next(at);
    if (next != end) to = std::min(to, static_cast<size_t>(next->position()));
    rows[std::stoi((*at)[1])] = bytes.substr(from, to - from);
  }
  std::map<int, std::vector<Look>> shown;
  for (const auto& [row, text] : rows) shown[row] = LooksOf(text);
  return shown;
}

// Symbols are redrawn only where the picture changed, yet the terminal shows what drawing the
// whole frame afresh shows, cell for cell, in every kind of colour.
TEST(TerminalPicture, SymbolsRedrawnWhereChangedShowTheWholeFrame) {
  Video::Dac dac{};
  for (int i = 0; i < 256; ++i) {
    dac[i] = {static_cast<uint8_t>(i >> 2), static_cast<uint8_t>((i * 5) & 63),
              static_cast<uint8_t>((i * 11) & 63)};
  }
  std::vector<uint8_t> screen(320 * 200);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x)
      screen[static_cast<size_t>(y * 320 + x)] = static_cast<uint8_t>(x / 3 + y / 2 + (x * y) % 7);
  }
  // The capture box: dotted edges in colour 255, moved a pixel right and down.
  const auto with_box = [&](int left, int top) {
    std::vector<uint8_t> frame = screen;
    const auto dot = [&](int x, int y) {
      if ((x + y) % 2 == 0) frame[static_cast<size_t>(y * 320 + x)] = 255;
    };
    for (int x = left; x < left + 160; ++x) dot(x, top), dot(x, top + 99);
    for (int y = top; y < top + 100; ++y) dot(left, y), dot(left + 159, y);
    return frame;
  };
  for (const SymbolColours colours : {SymbolColours::kDirect, SymbolColours::k256,
                                      SymbolColours::k16}) {
    const PictureChoice choice{PictureKind::kSymbols, colours, ""};
    const std::vector<std::string> environment = {"TERM=xterm-256color", "COLORTERM=truecolor"};
    const PictureArea area = FitPicture(PictureKind::kSymbols, 200, 60, 0, 0);
    TerminalPicture moving(choice, environment);
    std::string sent;
    std::string whole;
    moving.Draw(screen.data(), dac, area, &whole);
    sent += whole;
    // The box moved a pixel right and down, then gone, then back where it first was: the
    // cells it leaves and comes back to were worked out before and are not again.
    const std::vector<uint8_t> frames[] = {with_box(40, 30), with_box(41, 31), screen,
                                           with_box(40, 30)};
    for (size_t step = 0; step < std::size(frames); ++step) {
      const std::vector<uint8_t>& frame = frames[step];
      std::string changed;
      moving.Draw(frame.data(), dac, area, &changed);
      sent += changed;
      // Only the rows the box is on: 31 of the 60.
      EXPECT_LT(changed.size(), whole.size() * 3 / 5) << "step " << step;
      if (step >= 2) {
        EXPECT_EQ(moving.cells_worked_out(), 0) << "step " << step;
      }

      TerminalPicture afresh(choice, environment);
      std::string all;
      afresh.Draw(frame.data(), dac, area, &all);
      EXPECT_EQ(SymbolRows(sent), SymbolRows(all))
          << "colours " << static_cast<int>(colours) << ", step " << step;
    }
    // A colour of the DAC changed: every cell that shows it, worked out afresh.
    dac[255] = {63, 63, 0};
    const std::vector<uint8_t> frame = with_box(40, 30);
    std::string changed;
    moving.Draw(frame.data(), dac, area, &changed);
    sent += changed;
    EXPECT_GT(moving.cells_worked_out(), 0);
    TerminalPicture afresh(choice, environment);
    std::string all;
    afresh.Draw(frame.data(), dac, area, &all);
    EXPECT_EQ(SymbolRows(sent), SymbolRows(all)) << "colours " << static_cast<int>(colours);
    dac[255] = {0, 0, 0};
  }
}

}  // namespace
}  // namespace mode13
