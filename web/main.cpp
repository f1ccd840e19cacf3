// SPDX-License-Identifier: GPL-3.0-or-later
// The web page's entry: the page calls mode13_run() for each run of the converter, in the
// in-memory file system's directory /c, where the page puts the user's GIF files and finds
// the files the program writes. It asks mode13_rules() for the picture pair's format and
// mode13_gif_name() for the name a picture's GIF takes, so that both are the suite's own.
#include <emscripten.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>

#include "app/startup.h"
#include "host/session.h"
#include "machine/machine.h"
#include "machine/runtime/errors.h"
#include "rules/names.h"
#include "rules/picture_pair.h"
#include "rules/screen.h"
#include "state/state.h"
#include "web/web_frontend.h"

namespace {

// Tells the page that the run has ended, with its status and the host's last words.
EM_JS(void, web_ended, (int status, const char* report), {
  Module.mode13Ended(status, UTF8ToString(report));
});

// Whether the page holds the name (a base name, without ".gif") for another picture.
EM_JS(int, web_gif_name_taken, (const char* name), {
  return Module.mode13GifNameTaken(UTF8ToString(name)) ? 1 : 0;
});

EM_JS(void, web_gif_stem, (char* buffer, int size), {
  stringToUTF8(Module.mode13GifStem, buffer, size);
});

EM_JS(void, web_gif_named, (const char* name), { Module.mode13GifName = UTF8ToString(name); });

EM_JS(void, web_pair_format, (int header, int width, int height, int picture, int palette,
                              int type), {
  Module.mode13PairFormat = {
    headerBytes: header, width: width, height: height, pictureBytes: picture,
    paletteBytes: palette, type: type,
  };
});

}  // namespace

// Sets Module.mode13PairFormat: the sizes the page's previews read a picture pair by.
extern "C" EMSCRIPTEN_KEEPALIVE void mode13_rules() {
  using namespace mode13::rules;
  web_pair_format(static_cast<int>(kMemoryImageHeaderBytes), kPictureWidth, kPictureHeight,
                  kPictureBytes, kPaletteBytes, kMemoryImageType);
}

// The base name the GIF made from a picture takes: the picture's base name (its file name
// without extension, Module.mode13GifStem) when the converter takes it, else the short name
// DOS would make; put in Module.mode13GifName. The page calls it while a run waits for a
// key, so it hands its strings through the module rather than as arguments.
extern "C" EMSCRIPTEN_KEEPALIVE void mode13_gif_name() {
  char stem[1024];
  web_gif_stem(stem, sizeof stem);
  const std::string name = mode13::rules::FittingBaseName(stem, [](std::string_view candidate) {
    return web_gif_name_taken(std::string(candidate).c_str()) != 0;
  });
  web_gif_named(name.c_str());
}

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
