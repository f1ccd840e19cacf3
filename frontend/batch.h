// SPDX-License-Identifier: GPL-3.0-or-later
// No screen at all: for runs whose answers all come from the command line.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "machine/frontend.h"

namespace mode13 {

// Shows nothing and takes no keys (a wait for a key that nobody answered ends the input).
// The host's lines go to host_line, by default WriteHostLine.
std::unique_ptr<Frontend> OpenBatchFrontend(
    std::function<void(std::string_view)> host_line = nullptr);

// A host line on standard error as "mode13: ...", at once and whole.
void WriteHostLine(std::string_view line);

}  // namespace mode13
