// The main dialogue: the questions that lead to a conversion.
#pragma once

#include "app/state.h"

namespace mode13 {

// Asks the questions and hands over to the conversion run; never returns normally.
[[noreturn]] void MainDialogue(State& s);

}  // namespace mode13
