// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal as a module of its own, which the program loads only to run in a terminal.
#include "frontend/modules.h"
#include "frontend/terminal.h"

extern "C" mode13::Frontend* mode13_open_terminal(std::string* why_not) {
  return mode13::OpenTerminalFrontend(why_not).release();
}
