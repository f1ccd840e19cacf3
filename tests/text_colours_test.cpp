// SPDX-License-Identifier: GPL-3.0-or-later
// The PC's 256 attribute bytes on every kind of terminal: the bytes that terminal's own
// terminfo entry writes for each cell's style, read back as a terminal would read them, and
// judged against the PC's colours.
#include "frontend/text_colours.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "rules/screen.h"

// Last: it defines a macro for every terminal capability's name.
#include <curses.h>
#include <term.h>

namespace mode13 {
namespace {

// What a terminal shows after an SGR sequence: the colour numbers set (-1: its default, or
// 0xRRGGBB after a 24-bit one, with rgb set) and the attributes.
struct Shown {
  int fg = -1, bg = -1;
  bool fg_rgb = false, bg_rgb = false;
  bool bold = false, dim = false, underline = false, blink = false, reverse = false;
};

// Reads "ESC [ ... m" sequences as xterm does, parameters split by ';' and ':'; terminfo's
// padding ("$<2>") is no output.
Shown Read(const std::string& bytes) {
  Shown shown;
  for (size_t at = 0; (at = bytes.find("\033[", at)) != std::string::npos;) {
    const size_t end = bytes.find_first_not_of("0123456789;:", at + 2);
    if (end == std::string::npos || bytes[end] != 'm') {
      at += 2;
      continue;
    }
    std::vector<int> p;
    std::string number;
    for (size_t k = at + 2; k <= end; ++k) {
      if (k == end || bytes[k] == ';' || bytes[k] == ':') {
        p.push_back(number.empty() ? -1 : std::stoi(number));
        number.clear();
      } else {
        number += bytes[k];
      }
    }
    for (size_t k = 0; k < p.size(); ++k) {
      const int v = p[k] < 0 ? 0 : p[k];
      if (v == 0) shown = Shown{};
      if (v == 1) shown.bold = true;
      if (v == 2) shown.dim = true;
      if (v == 4) shown.underline = true;
      if (v == 5) shown.blink = true;
      if (v == 7) shown.reverse = true;
      if (v >= 30 && v <= 37) shown.fg = v - 30;
      if (v >= 40 && v <= 47) shown.bg = v - 40;
      if (v >= 90 && v <= 97) shown.fg = v - 90 + 8;
      if (v >= 100 && v <= 107) shown.bg = v - 100 + 8;
      if (v == 38 || v == 48) {
        int& colour = v == 38 ? shown.fg : shown.bg;
        bool& rgb = v == 38 ? shown.fg_rgb : shown.bg_rgb;
        size_t next = k + 1;
        if (next < p.size() && p[next] == 5 && next + 1 < p.size()) {
          colour = p[next + 1];
          rgb = false;
          k = next + 1;
        } else if (next < p.size() && p[next] == 2) {
          if (next + 4 < p.size() && p[next + 1] == -1) ++next;  // "38:2::r:g:b"
          colour = p[next + 1] << 16 | p[next + 2] << 8 | p[next + 3];
          rgb = true;
          k = next + 3;
        }
      }
    }
    at = end + 1;
  }
  return shown;
}

// xterm's palette above the first sixteen: the 88- or 256-colour cube, then its greys.
uint32_t XtermColour(int index, int colours) {
  if (colours == 88) {
    constexpr int kLevels[4] = {0x00, 0x8B, 0xCD, 0xFF};
    constexpr int kGreys[8] = {0x2E, 0x5C, 0x73, 0x8B, 0xA2, 0xB9, 0xD0, 0xE7};
    if (index >= 80) return 0x010101u * static_cast<uint32_t>(kGreys[index - 80]);
    const int i = index - 16;
    return static_cast<uint32_t>(kLevels[i / 16] << 16 | kLevels[i / 4 % 4] << 8 | kLevels[i % 4]);
  }
  if (index >= 232) return 0x010101u * static_cast<uint32_t>(8 + 10 * (index - 232));
  constexpr int kLevels[6] = {0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF};
  const int i = index - 16;
  return static_cast<uint32_t>(kLevels[i / 36] << 16 | kLevels[i / 6 % 6] << 8 | kLevels[i % 6]);
}

int LargestChannelGap(uint32_t a, uint32_t b) {
  int gap = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    gap = std::max(
        gap, std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)));
  }
  return gap;
}

// The bytes the terminal's entry writes for a style, as curses writes them: attributes off,
// the colours through setaf and setab, then each attribute the entry has.
struct Entry {
  int colours = -1;
  std::string Write(const CellStyle& style) const {
    const auto cap = [](const char* name) {
      const char* s = tigetstr(const_cast<char*>(name));
      return s && s != reinterpret_cast<char*>(-1) ? std::string(s) : std::string();
    };
    std::string bytes = cap("sgr0");
    if (style.foreground >= 0) bytes += tiparm(cap("setaf").c_str(), style.foreground);
    if (style.background >= 0) bytes += tiparm(cap("setab").c_str(), style.background);
    if (style.bold) bytes += cap("bold");
    if (style.dim) bytes += cap("dim");
    if (style.underline) bytes += cap("smul");
    if (style.blink) bytes += cap("blink");
    if (style.reverse) bytes += cap("rev");
    return bytes;
  }
};

TEST(TextColours, EveryAttributeOnEveryKindOfTerminal) {
  const struct {
    const char* term;
    ColourDepth depth;
    bool no_color = false;
  } kTerminals[] = {
      {"xterm", ColourDepth::kEight},
      {"linux", ColourDepth::kEight},
      {"screen", ColourDepth::kEight},
      {"xterm-16color", ColourDepth::kSixteen},
      {"xterm-88color", ColourDepth::k88},
      {"xterm-256color", ColourDepth::k256},
      {"tmux-256color", ColourDepth::k256},
      {"xterm-direct", ColourDepth::kDirect},
      {"vt100", ColourDepth::kMono},
      {"xterm-256color", ColourDepth::kMono, true},  // NO_COLOR
  };
  TERMINAL* before = cur_term;
  for (const auto& t : kTerminals) {
    SCOPED_TRACE(std::string(t.term) + (t.no_color ? " with NO_COLOR" : ""));
    int error = 0;
    if (setupterm(const_cast<char*>(t.term), -1, &error) != OK) {
      ADD_FAILURE() << "no terminfo entry (Debian's ncurses-term has it)";
      continue;
    }
    Entry entry;
    entry.colours = tigetnum(const_cast<char*>("colors"));
    const ColourDepth depth = DepthFor(entry.colours, t.no_color);
    EXPECT_EQ(depth, t.depth) << DepthName(depth);
    const bool has_dim = tigetstr(const_cast<char*>("dim")) != nullptr;
    for (int a = 0; a < 256; ++a) {
      SCOPED_TRACE("attribute " + std::to_string(a));
      const rules::TextAttribute pc = rules::DecodeAttribute(static_cast<uint8_t>(a));
      const CellStyle style = StyleFor(static_cast<uint8_t>(a), depth);
      const Shown shown = Read(entry.Write(style));
      EXPECT_EQ(style.hidden, pc.foreground == pc.background);
      EXPECT_EQ(shown.blink, pc.blink);
      if (depth == ColourDepth::kMono) {
        EXPECT_EQ(shown.fg, -1);
        EXPECT_EQ(shown.bg, -1);
        if (style.hidden) continue;
        // Bright is bold; dark grey is subdued (dim where the terminal has it) and never bold;
        // a background is reversed text, never a colour.
        const bool dark_grey = pc.foreground == 8 && pc.background == 0;
        EXPECT_EQ(shown.bold, pc.bright && !dark_grey);
        EXPECT_EQ(shown.dim, dark_grey && has_dim);
        EXPECT_EQ(shown.reverse, pc.background != 0);
        continue;
      }
      const uint32_t pc_fg = rules::TextColourArgb(pc.foreground) & 0xFFFFFF;
      const uint32_t pc_bg = rules::TextColourArgb(pc.background) & 0xFFFFFF;
      // The PC's background, never a bright one; bold only where bright colours are missing.
      EXPECT_EQ(shown.bold, depth == ColourDepth::kEight && pc.bright);
      EXPECT_FALSE(shown.reverse || shown.dim);
      switch (depth) {
        case ColourDepth::kEight:
          EXPECT_EQ(shown.fg, rules::kAnsiColour[pc.foreground & 7]);
          EXPECT_EQ(shown.bg, rules::kAnsiColour[pc.background]);
          break;
        case ColourDepth::kSixteen:
          EXPECT_EQ(shown.fg, rules::kAnsiColour[pc.foreground & 7] + (pc.bright ? 8 : 0));
          EXPECT_EQ(shown.bg, rules::kAnsiColour[pc.background]);
          break;
        case ColourDepth::k88:
        case ColourDepth::k256: {
          // From the cube and the greys, which look the same in every terminal, not from the
          // first sixteen, which follow the user's palette.
          ASSERT_GE(shown.fg, 16);
          ASSERT_GE(shown.bg, 16);
          ASSERT_LT(shown.fg, entry.colours);
          const int tolerance = depth == ColourDepth::k88 ? 0x36 : 0x0A;
          EXPECT_LE(LargestChannelGap(XtermColour(shown.fg, entry.colours), pc_fg), tolerance);
          EXPECT_LE(LargestChannelGap(XtermColour(shown.bg, entry.colours), pc_bg), tolerance);
          if (!style.hidden) {
            EXPECT_NE(shown.fg, shown.bg);
          }
          break;
        }
        default: {
          // 24-bit: the PC's colours themselves (the entry writes the first eight numbers,
          // black among them, as the ANSI colours 30 to 37).
          EXPECT_EQ(static_cast<uint32_t>(shown.fg), pc_fg);
          EXPECT_EQ(static_cast<uint32_t>(shown.bg), pc_bg);
          EXPECT_TRUE(shown.fg_rgb || shown.fg == 0);
          break;
        }
      }
    }
    del_curterm(cur_term);
  }
  set_curterm(before);
}

TEST(TextColours, BrightWhiteOnBlackInAnEightColourXterm) {
  // The title frame's cells: bold white on black, never on white.
  TERMINAL* before = cur_term;
  int error = 0;
  ASSERT_EQ(setupterm(const_cast<char*>("xterm"), -1, &error), OK);
  const CellStyle style = StyleFor(0x0F, DepthFor(tigetnum(const_cast<char*>("colors")), false));
  EXPECT_EQ(Entry{}.Write(style), "\033(B\033[m\033[37m\033[40m\033[1m");
  del_curterm(cur_term);
  set_curterm(before);
}

TEST(TextColours, ShellSequences) {
  const struct {
    uint8_t attribute;
    ColourDepth depth;
    const char* sgr;
  } kCases[] = {
      {0x0F, ColourDepth::kEight, "\033[0;1;37;40m"},
      {0x0F, ColourDepth::kSixteen, "\033[0;97;40m"},
      {0x8E, ColourDepth::kSixteen, "\033[0;5;93;40m"},
      {0x06, ColourDepth::k256, "\033[0;38;5;130;48;5;16m"},  // brown, af5f00
      {0x07, ColourDepth::kDirect, "\033[0;38;2;170;170;170;48;2;0;0;0m"},
      {0x08, ColourDepth::kMono, "\033[0;2m"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SgrFor(StyleFor(c.attribute, c.depth), c.depth), c.sgr) << int{c.attribute};
  }
}

TEST(TextColours, PairsAreNeverRedefinedAndFallBackOnBlack) {
  // xterm's 64 pairs, pair 0 its own: the PC's colours on black first, then every other
  // background, as the terminal front-end asks for them.
  std::vector<std::pair<int, int>> defined(64, {-1, -1});
  ColourPairs pairs(64, [&](int pair, int fg, int bg) {
    ASSERT_GT(pair, 0);
    ASSERT_LT(pair, 64);
    EXPECT_EQ(defined[pair].first, -1) << "pair " << pair << " defined twice";
    defined[pair] = {fg, bg};
  });
  for (int a = 0; a < 256; ++a) {
    const CellStyle style = StyleFor(static_cast<uint8_t>(a), ColourDepth::kEight);
    const int pair = pairs.PairFor(style.foreground, style.background);
    ASSERT_GT(pair, 0) << a;
    const auto [fg, bg] = defined[pair];
    EXPECT_EQ(fg, style.foreground) << a;
    EXPECT_TRUE(bg == style.background || bg == 0) << a;
  }
}

}  // namespace
}  // namespace mode13
