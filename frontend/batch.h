// SPDX-License-Identifier: GPL-3.0-or-later
// No screen at all: for runs whose answers all come from the command line.
#pragma once

#include <memory>

#include "machine/frontend.h"

namespace mode13 {

// Shows nothing and takes no keys (a wait for a key that nobody answered ends the input);
// the host's lines go to standard error as "mode13: ...".
std::unique_ptr<Frontend> OpenBatchFrontend();

}  // namespace mode13
