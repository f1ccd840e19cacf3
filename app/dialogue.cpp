#include "app/dialogue.h"

#include "console/errors.h"

namespace mode13 {

void MainDialogue(State& s) {
  // The questions come with the GIF input; until then start-up ends the program.
  ExitProgram(s);
}

}  // namespace mode13
