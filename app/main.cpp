// The program's entry: picks the front-end, builds the machine and runs the converter.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/startup.h"
#include "frontend/piped.h"
#include "frontend/terminal.h"
#include "frontend/window.h"
#include "machine/errors.h"
#include "machine/machine.h"
#include "state/state.h"

int main() {
  using namespace mode13;
  std::unique_ptr<Frontend> frontend;
  const bool piped = !isatty(STDIN_FILENO);
  if (piped) {
    frontend = OpenPipedFrontend(STDIN_FILENO, STDOUT_FILENO);
  } else {
    std::string why_no_window;
    frontend = OpenWindowFrontend(&why_no_window);
    if (!frontend) {
      std::string why_no_terminal;
      frontend = OpenTerminalFrontend(&why_no_terminal);
      if (!frontend) {
        std::fprintf(stderr, "mode13: %s\nmode13: %s\n", why_no_window.c_str(),
                     why_no_terminal.c_str());
        return 1;
      }
    }
  }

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
  // Screens that could not be written are lost output: said, and not a success.
  const int write_error = piped ? PipedWriteError(*frontend) : 0;
  if (write_error != 0 && status == exit_status::kNormal) status = 1;
  frontend.reset();  // gives the terminal back before anything is said on it
  if (!report.empty()) std::fprintf(stderr, "%s\n", report.c_str());
  if (write_error != 0)
    std::fprintf(stderr, "mode13: write error: %s\n", std::strerror(write_error));
  return status;
}
