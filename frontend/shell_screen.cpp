// SPDX-License-Identifier: GPL-3.0-or-later
// The last text screen in the shell's terminal: the PC's colours, code page 437 as UTF-8.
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

// A cell whose character the terminal does not show, only its background: black on black
// (attribute 00h) and its like.
bool ShowsNothing(uint8_t attribute) {
  return StyleFor(attribute, ColourDepth::kEight).hidden;
}

// Without colours the row is plain text: the terminal may not be known well enough for more.
std::string Row(const Machine& machine, int row, ColourDepth depth) {
  int last = 0;
  for (int column = 1; column <= kTextColumns; ++column) {
    const uint8_t ch = machine.video.CharAt(row, column);
    const bool blank = ch == 0x00 || ch == 0x20 || ch == 0xFF;
    if (!blank && !ShowsNothing(machine.video.AttributeAt(row, column))) last = column;
  }
  std::string out;
  int current = -1;
  for (int column = 1; column <= last; ++column) {
    const uint8_t attribute = machine.video.AttributeAt(row, column);
    const uint8_t ch = ShowsNothing(attribute) ? ' ' : machine.video.CharAt(row, column);
    if (depth != ColourDepth::kMono && attribute != current) {
      out += SgrFor(StyleFor(attribute, depth), depth);
      current = attribute;
    }
    out += Cp437ToUtf8(ch);
  }
  if (current >= 0) out += "\033[0m";
  return out;
}

}  // namespace

ColourDepth TerminalDepth(int fd) {
  const char* no_color = std::getenv("NO_COLOR");
  if (no_color && *no_color) return ColourDepth::kMono;
  int error = 0;
  TERMINAL* before = cur_term;
  if (setupterm(nullptr, fd, &error) != OK) return ColourDepth::kMono;
  const int colours = tigetnum(const_cast<char*>("colors"));
  del_curterm(set_curterm(before));
  return DepthFor(colours, false);
}

std::string LastScreenForShell(const Machine& machine, ColourDepth depth) {
  if (machine.video.graphics()) return "";
  std::string out;
  for (int row = 1; row < machine.console.row() && row <= kTextRows; ++row) {
    out += Row(machine, row, depth);
    out += '\n';
  }
  return out;
}

void LeaveLastScreen(const Machine& machine, ColourDepth depth, int fd) {
  if (!isatty(fd)) return;
  const std::string text = LastScreenForShell(machine, depth);
  for (size_t done = 0; done < text.size();) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    done += static_cast<size_t>(wrote);
  }
}

}  // namespace mode13
