// SPDX-License-Identifier: GPL-3.0-or-later
// The main dialogue: the questions that lead to a conversion.
#pragma once

#include "state/state.h"

namespace mode13 {

// Asks whether to reuse TEMP.RAW, the input and output names and the method, then hands
// over to the conversion run; never returns.
[[noreturn]] void MainDialogue(State& s);
// The method question, then the conversion run, again each time the user declines the
// run's time estimate.
[[noreturn]] void MethodQuestion(State& s);

// Whether DOS can open the file for reading; the name is given without its closing NUL.
bool Exists(State& s, const std::string& name);

}  // namespace mode13
