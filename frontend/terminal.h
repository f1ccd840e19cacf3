// SPDX-License-Identifier: GPL-3.0-or-later
// The text screen in a real terminal, through ncursesw.
#pragma once

#include <memory>
#include <string>

#include "machine/frontend.h"

namespace mode13 {

// Takes over the terminal on standard input and output. Returns null, with the reason in
// *why_not, when the terminal cannot show the 80 x 24 screen the program needs. The terminal
// is restored when the front-end is destroyed, and by the front-end itself on SIGINT,
// SIGTERM and SIGHUP, which end the program with Interrupted.
std::unique_ptr<Frontend> OpenTerminalFrontend(std::string* why_not);

}  // namespace mode13
