// The program's entry: picks the front-end, builds the machine and runs the converter.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/startup.h"
#include "frontend/loader.h"
#include "machine/errors.h"
#include "machine/machine.h"
#include "state/state.h"

int main() {
  using namespace mode13;
  const bool piped = !isatty(STDIN_FILENO);
  std::unique_ptr<Frontend> frontend = OpenFrontend(piped);
  if (!frontend) return 1;

  int status = exit_status::kNormal;
  std::string report;
  bool show_last_screen = true;
  {
    // Nobody watches a piped screen open out: its retrace costs no time.
    std::unique_ptr<Clock> clock;
    if (piped) {
      clock = std::make_unique<UnpacedClock>();
    } else {
      clock = std::make_unique<RealClock>();
    }
    Machine machine(*frontend, std::move(clock));
    try {
      State state(machine);
      status = RunConverter(state);
    } catch (const RuntimeError& error) {
      status = exit_status::kUntrapped;
      report = "mode13: run-time error " + std::to_string(error.code()) + ": " +
               RuntimeErrorName(error.code());
    } catch (const InputEnded&) {
      status = exit_status::kInputEnded;
      report = "mode13: the input ended while the program was waiting for a key";
    } catch (const Interrupted& interrupted) {
      status = 128 + interrupted.signal;
      show_last_screen = false;
    }
    if (show_last_screen) frontend->Finish(machine);
  }
  frontend.reset();  // gives the terminal back before anything is said on it
  if (!report.empty()) std::fprintf(stderr, "%s\n", report.c_str());
  return status;
}
