// SPDX-License-Identifier: GPL-3.0-or-later
// The web page's entry: the page calls mode13_run() for each run of the converter, in the
// in-memory file system's directory /c, where the page puts the user's GIF files and finds
// the files the program writes. It asks mode13_gif_name() for the name a picture's GIF takes
// and mode13_pair_preview() for a picture pair's picture, so that the names and the pair's
// format are the suite's own.
#include <emscripten.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/startup.h"
#include "host/session.h"
#include "machine/machine.h"
#include "machine/runtime/errors.h"
#include "rules/names.h"
#include "rules/picture_pair.h"
#include "rules/screen.h"
#include "rules/text.h"
#include "state/state.h"
#include "web/web_frontend.h"

namespace {

// Tells the page that the run has ended, with its status and the host's last words.
EM_JS(void, web_ended, (int status, const char* report), {
  Module.mode13Ended(status, UTF8ToString(report));
});

EM_JS(void, web_gif_picture, (char* buffer, int size), {
  stringToUTF8(Module.mode13GifPicture, buffer, size);
});

EM_JS(void, web_gif_named, (const char* name), { Module.mode13GifName = UTF8ToString(name); });

EM_JS(void, web_preview_name, (char* buffer, int size), {
  stringToUTF8(Module.mode13PreviewName, buffer, size);
});

EM_JS(void, web_preview_shown, (const uint8_t* rgba, int size, int width, int height,
                                const char* base), {
  Module.mode13Preview = {
    pixels: new Uint8ClampedArray(HEAPU8.slice(rgba, rgba + size)), width: width,
    height: height, base: UTF8ToString(base),
  };
});

constexpr char kDirectory[] = "/c";

// The regular files of the page's directory, in order.
std::vector<std::string> FileNames() {
  std::vector<std::string> names;
  DIR* dir = opendir(kDirectory);
  if (!dir) return names;
  while (const dirent* entry = readdir(dir)) {
    struct stat status {};
    if (fstatat(dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode)) {
      names.emplace_back(entry->d_name);
    }
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// The file of the page's directory whose name is `name` but for ASCII letter case (the last
// in order when several are), as DOS would find it; "" when there is none.
std::string FindIgnoringCase(std::string_view name) {
  std::string found;
  for (const std::string& candidate : FileNames()) {
    if (mode13::rules::EqualIgnoringAsciiCase(candidate, name)) found = candidate;
  }
  return found;
}

// The whole of a regular file of the page's directory when it holds exactly `size` bytes.
bool ReadExactly(const std::string& name, size_t size, std::vector<uint8_t>* bytes) {
  const int fd = openat(AT_FDCWD, (std::string(kDirectory) + "/" + name).c_str(),
                        O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status {};
  bool whole = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
               static_cast<uint64_t>(status.st_size) == size;
  bytes->resize(size);
  size_t done = 0;
  while (whole && done < size) {
    const ssize_t got = read(fd, bytes->data() + done, size - done);
    if (got <= 0) whole = false;
    else done += static_cast<size_t>(got);
  }
  close(fd);
  return whole;
}

// The pictures the page has made GIFs of, by the GIF's base name in upper case (ASCII
// letters only, as DOS folds names): a picture dropped again takes its old name again, so
// that its new GIF replaces the old one.
std::map<std::string, std::string> made_from;

}  // namespace

// The base name the GIF made from a picture takes: the picture's name (Module.mode13GifPicture)
// without its extension when the converter takes it, else the short name DOS would make, the
// first that neither another picture's GIF nor a GIF in the directory takes; put in
// Module.mode13GifName. The page calls it while a run waits for a key, so it hands its strings
// through the module rather than as arguments.
extern "C" EMSCRIPTEN_KEEPALIVE void mode13_gif_name() {
  char picture[1024];
  web_gif_picture(picture, sizeof picture);
  const std::string name = picture;
  std::string stem = name.substr(0, name.rfind('.'));
  if (stem.empty()) stem = name;
  const std::string base = mode13::rules::FittingBaseName(stem, [&](std::string_view candidate) {
    const auto made = made_from.find(mode13::rules::AsciiUpper(candidate));
    if (made != made_from.end()) return made->second != name;
    return !FindIgnoringCase(std::string(candidate) + std::string(mode13::rules::kInputExtension)).empty();
  });
  made_from[mode13::rules::AsciiUpper(base)] = name;
  web_gif_named(base.c_str());
}

// The preview of the file Module.mode13PreviewName of the page's directory when it is a .BLD
// with its .PLT beside it (found ignoring case): Module.mode13Preview, the picture as the VGA
// shows it (RGBA) and the pair's base name; null when it is no such pair.
extern "C" EMSCRIPTEN_KEEPALIVE void mode13_pair_preview() {
  using namespace mode13::rules;
  char given[1024];
  web_preview_name(given, sizeof given);
  const std::string name = given;
  if (name.size() <= kPictureExtension.size() ||
      !EndsWithIgnoringAsciiCase(name, kPictureExtension)) {
    return;
  }
  const std::string base = name.substr(0, name.size() - kPictureExtension.size());
  const std::string palette_name = FindIgnoringCase(base + std::string(kPaletteExtension));
  std::vector<uint8_t> picture, palette;
  if (palette_name.empty() || !ReadExactly(name, kPictureFileBytes, &picture) ||
      !ReadExactly(palette_name, kPaletteFileBytes, &palette)) {
    return;
  }
  static std::array<uint8_t, kPictureRgbaBytes> rgba;
  if (!PairToRgba(picture, palette, rgba)) return;
  web_preview_shown(rgba.data(), static_cast<int>(rgba.size()), kPictureWidth, kPictureHeight,
                    base.c_str());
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
