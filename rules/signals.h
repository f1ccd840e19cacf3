// SPDX-License-Identifier: GPL-3.0-or-later
// The signals that ask a program of the suite to stop: Ctrl-C, kill, hang-up. Whoever
// catches them ends the program as they would have, once its files are safe.
#pragma once

#include <csignal>

namespace mode13::rules {

inline constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace mode13::rules
