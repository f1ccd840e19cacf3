// SPDX-License-Identifier: GPL-3.0-or-later
// The program's last text screen, left on the terminal it was started from.
#pragma once

#include <string>

#include "frontend/text_colours.h"

namespace mode13 {

class Machine;

// What the terminal on descriptor fd shows, as its terminfo entry says: monochrome when
// NO_COLOR is set or the terminal is not known.
ColourDepth TerminalDepth(int fd);

// The text screen as the shell keeps it once the program has ended: rows 1 up to the one
// above the console's cursor, each in UTF-8 with the PC's colours as the terminal shows them,
// trailing blanks dropped and a line end after it, so that the shell's prompt comes back on
// the cursor's row. Empty while the graphics screen is on view.
std::string LastScreenForShell(const Machine& machine, ColourDepth depth);

// Writes LastScreenForShell to fd, when fd is a terminal.
void LeaveLastScreen(const Machine& machine, ColourDepth depth, int fd);

}  // namespace mode13
