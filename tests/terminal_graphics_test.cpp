// SPDX-License-Identifier: GPL-3.0-or-later
// Which picture a terminal gets from its environment, and where on the terminal it goes.
#include "frontend/terminal_graphics.h"
#include "tests/sixel_screen.h"

#include <gtest/gtest.h>
#include <sixel.h>

#include <cstdlib>

#include <sstream>
#include <string>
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
    PictureArea area;  // left, top, columns, rows, pixel width and height, cell size
  } kCases[] = {
      // Cells of unknown size count as 8 x 16: 24 rows are 384 pixels, 4:3 is 512 wide.
      {K::kSymbols, 80, 24, 0, 0, {8, 0, 64, 24, 512, 384, 8, 16}},
      {K::kSymbols, 200, 60, 0, 0, {20, 0, 160, 60, 1280, 960, 8, 16}},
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

// Sixels take the screen's palette indices with the DAC's colours as they are: every pixel of
// a frame whose 256 colours all differ shows its own colour (within the hundredths in which
// sixels carry a colour), at the size the area asks, and nothing is re-quantised. The frame
// goes out in pieces, and a later frame sends only the pieces that changed: what the terminal
// shows is checked, every piece painted where it was placed over the ones before.
TEST(TerminalPicture, SixelsShowEveryPixelInItsOwnColour) {
  Video::Dac dac{};
  for (int i = 0; i < 256; ++i) {
    dac[i] = {static_cast<uint8_t>(i & 63), static_cast<uint8_t>((i * 7) & 63),
              static_cast<uint8_t>(63 - (i >> 2))};
  }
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
    const testing::SixelScreen::Picture shown = terminal.Painted();
    EXPECT_EQ(terminal.failed(), 0) << frame;
    ASSERT_EQ(shown.left, area.left * 8) << frame;
    ASSERT_EQ(shown.top, area.top * 16) << frame;
    ASSERT_EQ(shown.width, 640) << frame;
    ASSERT_EQ(shown.height, 480) << frame;
    int wrong = 0;
    for (int y = 0; y < shown.height && wrong < 5; ++y) {
      for (int x = 0; x < shown.width; ++x) {
        const uint8_t index = screen[static_cast<size_t>(y * 200 / 480 * 320 + x * 320 / 640)];
        const auto& colour = shown.rgb[static_cast<size_t>(y * shown.width + x)];
        for (int c = 0; c < 3; ++c) {
          const int widened = dac[index][c] << 2 | dac[index][c] >> 4;
          if (std::abs(colour[c] - widened) > 1) {
            ADD_FAILURE() << frame << ": pixel " << x << "," << y << " index " << int{index}
                          << " component " << c << ": " << colour[c] << " for " << widened;
            ++wrong;
            break;
          }
        }
      }
    }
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

}  // namespace
}  // namespace mode13
