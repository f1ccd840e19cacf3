// SPDX-License-Identifier: GPL-3.0-or-later
// The last text screen in the shell's terminal: ANSI colours, code page 437 as UTF-8.
#include "frontend/shell_screen.h"

#include <errno.h>
#include <unistd.h>

#include <cstdlib>

#include "machine/machine.h"
#include "machine/pc/cp437.h"
#include "machine/pc/video.h"

// Last: it defines a macro for every terminal capability's name.
#include <curses.h>
#include <term.h>

namespace mode13 {

namespace {

// ANSI colour numbers for the PC's eight base colours (the PC has blue = 1, red = 4).
constexpr int kAnsiBase[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A cell whose character the terminal does not show, only its background: black on black
// (attribute 00h) and its like, and on a monochrome screen anything without a foreground.
bool ShowsNothing(uint8_t attribute, Palette palette) {
  if (palette == Palette::kMono) return (attribute & 0x7F) == 0;
  return (attribute & 0x0F) == ((attribute >> 4) & 0x07);
}

std::string Sgr(uint8_t attribute, Palette palette) {
  const int fg = attribute & 0x0F;
  const int bg = (attribute >> 4) & 0x07;
  std::string sgr = "\033[0";
  const auto add = [&sgr](int parameter) {
    sgr += ';';
    sgr += std::to_string(parameter);
  };
  if (palette == Palette::kSixteen) {
    add((fg & 8 ? 90 : 30) + kAnsiBase[fg & 7]);
  } else {
    if (fg & 8) add(1);
    add(30 + kAnsiBase[fg & 7]);
  }
  // The shell's own background stands in for black.
  if (bg != 0) add(40 + kAnsiBase[bg]);
  if (attribute & 0x80) add(5);
  return sgr + "m";
}

std::string Row(const Machine& machine, int row, Palette palette) {
  int last = 0;
  for (int column = 1; column <= kTextColumns; ++column) {
    const uint8_t ch = machine.video.CharAt(row, column);
    const bool blank = ch == 0x00 || ch == 0x20 || ch == 0xFF;
    if (!blank && !ShowsNothing(machine.video.AttributeAt(row, column), palette)) last = column;
  }
  std::string out;
  int current = -1;
  for (int column = 1; column <= last; ++column) {
    const uint8_t attribute = machine.video.AttributeAt(row, column);
    const uint8_t ch = ShowsNothing(attribute, palette) ? ' ' : machine.video.CharAt(row, column);
    if (palette != Palette::kMono && attribute != current) {
      out += Sgr(attribute, palette);
      current = attribute;
    }
    out += Cp437ToUtf8(ch);
  }
  if (current >= 0) out += "\033[0m";
  return out;
}

}  // namespace

Palette TerminalPalette(int fd) {
  const char* no_color = std::getenv("NO_COLOR");
  if (no_color && *no_color) return Palette::kMono;
  int error = 0;
  TERMINAL* before = cur_term;
  if (setupterm(nullptr, fd, &error) != OK) return Palette::kMono;
  const int colours = tigetnum(const_cast<char*>("colors"));
  del_curterm(set_curterm(before));
  return colours >= 16 ? Palette::kSixteen : colours >= 8 ? Palette::kEight : Palette::kMono;
}

std::string LastScreenForShell(const Machine& machine, Palette palette) {
  if (machine.video.graphics()) return "";
  std::string out;
  for (int row = 1; row < machine.console.row() && row <= kTextRows; ++row) {
    out += Row(machine, row, palette);
    out += '\n';
  }
  return out;
}

void LeaveLastScreen(const Machine& machine, Palette palette, int fd) {
  if (!isatty(fd)) return;
  const std::string text = LastScreenForShell(machine, palette);
  for (size_t done = 0; done < text.size();) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    done += static_cast<size_t>(wrote);
  }
}

}  // namespace mode13
