// SPDX-License-Identifier: GPL-3.0-or-later
// The whole PC screen in a web page: a canvas that shows the 80 x 25 text screen in the
// VGA's 8 x 16 font with its blink, or mode 13h through the DAC, the page's keys as the PC's,
// and the speaker through Web Audio. The page's side is web/mode13.js.
#pragma once

#include <memory>

#include "machine/frontend.h"

namespace mode13 {

std::unique_ptr<Frontend> OpenWebFrontend();

}  // namespace mode13
