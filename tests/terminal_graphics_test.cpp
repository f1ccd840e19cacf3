// SPDX-License-Identifier: GPL-3.0-or-later
// Which picture a terminal gets from its environment, and where on the terminal it goes.
#include "frontend/terminal_graphics.h"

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
// a frame whose 256 colours all differ decodes to its own colour (within the hundredths in
// which sixels carry a colour), at the size the area asks, and nothing is re-quantised.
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
  for (int frame = 0; frame < 2; ++frame) {  // the second frame through the kept encoder
    std::string out;
    picture.Draw(screen.data(), dac, area, &out);
    const size_t start = out.find("\033P");
    ASSERT_NE(start, std::string::npos);
    unsigned char* pixels = nullptr;
    unsigned char* palette = nullptr;
    int width = 0, height = 0, colours = 0;
    ASSERT_FALSE(SIXEL_FAILED(sixel_decode_raw(
        reinterpret_cast<unsigned char*>(out.data() + start), static_cast<int>(out.size() - start),
        &pixels, &width, &height, &palette, &colours, nullptr)));
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 480);
    int wrong = 0;
    for (int y = 0; y < height && wrong < 5; ++y) {
      for (int x = 0; x < width; ++x) {
        const uint8_t index = screen[static_cast<size_t>(y * 200 / height * 320 + x * 320 / width)];
        const unsigned char* shown = palette + 3 * pixels[y * width + x];
        for (int c = 0; c < 3; ++c) {
          const int widened = dac[index][c] << 2 | dac[index][c] >> 4;
          if (std::abs(shown[c] - widened) > 1) {
            ADD_FAILURE() << "pixel " << x << "," << y << " index " << int{index} << " component "
                          << c << ": " << int{shown[c]} << " for " << widened;
            ++wrong;
            break;
          }
        }
      }
    }
    std::free(pixels);
    std::free(palette);
  }
}

}  // namespace
}  // namespace mode13
