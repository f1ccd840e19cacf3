#include "app/run.h"

#include "console/errors.h"

namespace mode13 {

void ConversionRun(State& s) {
  // The run comes with the scalers and the picture files; until then the program ends here.
  ExitProgram(s);
}

}  // namespace mode13
