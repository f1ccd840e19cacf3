// SPDX-License-Identifier: GPL-3.0-or-later
// The web page's entry: the page calls mode13_run() for each run of the converter, in the
// in-memory file system's directory /c, where the page puts the user's GIF files and finds
// the files the program writes.
#include <emscripten.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "app/startup.h"
#include "host/session.h"
#include "machine/machine.h"
#include "machine/runtime/errors.h"
#include "state/state.h"
#include "web/web_frontend.h"

namespace {

// Tells the page that the run has ended, with its status and the host's last words.
EM_JS(void, web_ended, (int status, const char* report), {
  Module.mode13Ended(status, UTF8ToString(report));
});

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE int mode13_run() {
  using namespace mode13;
  mkdir("/c", 0777);
  chdir("/c");
  std::unique_ptr<Frontend> frontend = OpenWebFrontend();
  int status = exit_status::kNormal;
  std::string report;
  {
    host::Session session;
    // The page's clock is too coarse to pace the display's retrace by (browsers round it to
    // a tenth of a millisecond or more), so the retrace follows the machine's own port
    // reads, as for a screen nobody watches, while work is still timed for real.
    Machine machine(*frontend, std::make_unique<UnpacedClock>());
    machine.SetHost(session);
    State state(machine);
    const RunEnd end = RunToStatus(state);
    status = end.status;
    report = end.untrapped_error;
    frontend->Finish(machine);
    if (report.empty()) report = session.ending_refusal();
    if (const std::string summary = session.Summary(); !summary.empty()) {
      report += (report.empty() ? "" : "; ") + summary;
    }
  }
  web_ended(status, report.c_str());
  return status;
}

int main() { return 0; }
