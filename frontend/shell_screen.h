// SPDX-License-Identifier: GPL-3.0-or-later
// The program's last text screen, left on the terminal it was started from.
#pragma once

#include <string>

namespace mode13 {

class Machine;

// The colours a terminal shows.
enum class Palette { kMono, kEight, kSixteen };

// What the terminal on descriptor fd shows, as its terminfo entry says: none when NO_COLOR is
// set or the terminal is not known.
Palette TerminalPalette(int fd);

// The text screen as the shell keeps it once the program has ended: rows 1 up to the one
// above the console's cursor, each in UTF-8 with the palette's colours (none for kMono),
// trailing blanks dropped and a line end after it, so that the shell's prompt comes back on
// the cursor's row. Empty while the graphics screen is on view.
std::string LastScreenForShell(const Machine& machine, Palette palette);

// Writes LastScreenForShell to fd, when fd is a terminal.
void LeaveLastScreen(const Machine& machine, Palette palette, int fd);

}  // namespace mode13
