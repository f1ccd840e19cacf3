// SPDX-License-Identifier: GPL-3.0-or-later
// Choosing the front-end and loading the module that holds it. A module is looked for beside
// the program (a build tree), then where an installed program's modules go (../lib/mode13,
// or the library directory the build was configured for); it finds the machine's code in the
// program itself, which exports it.
#include "frontend/loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "frontend/batch.h"
#include "frontend/modules.h"
#include "frontend/piped.h"

#ifndef MODE13_MODULE_DIR
#define MODE13_MODULE_DIR "lib/mode13"
#endif

namespace mode13 {

namespace {

using OpenModuleFrontend = Frontend* (*)(std::string* why_not);

constexpr char kWindowModule[] = "mode13-window.so";
constexpr char kTerminalModule[] = "mode13-terminal.so";

// A build may leave either module out (a converter-only build leaves out both); then there is
// nothing to look for, and the reason says so.
#ifdef MODE13_WITHOUT_WINDOW
constexpr bool kWindowBuilt = false;
#else
constexpr bool kWindowBuilt = true;
#endif
#ifdef MODE13_WITHOUT_TERMINAL
constexpr bool kTerminalBuilt = false;
#else
constexpr bool kTerminalBuilt = true;
#endif

// The directory the running program's file is in, or "" when the system does not say.
std::string ProgramDirectory() {
  std::vector<char> path(4096);
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) return "";
  const std::string file(path.data(), static_cast<size_t>(length));
  const size_t slash = file.rfind('/');
  return slash == std::string::npos ? "" : file.substr(0, slash);
}

std::vector<std::string> ModulePaths(const std::string& file) {
  const std::string dir = ProgramDirectory();
  if (dir.empty()) return {};
  const std::string installed = MODE13_MODULE_DIR;
  std::vector<std::string> paths = {dir + "/" + file};
  paths.push_back(installed[0] == '/' ? installed + "/" + file
                                      : dir + "/../" + installed + "/" + file);
  if (installed != "lib/mode13") paths.push_back(dir + "/../lib/mode13/" + file);
  return paths;
}

// The front-end a module opens. *loaded tells whether the module itself could be loaded.
// A loaded module stays loaded to the end of the program: the front-end's code is in it,
// and the libraries under it may have left exit handlers there.
std::unique_ptr<Frontend> OpenFromModule(const char* file, const char* entry, bool built,
                                         std::string* why_not, bool* loaded) {
  *loaded = false;
  if (!built) {
    *why_not = std::string("this mode13 was built without ") + file +
               " (piped and batch runs need no module)";
    return nullptr;
  }
  void* module = nullptr;
  for (const std::string& path : ModulePaths(file)) {
    if (access(path.c_str(), F_OK) != 0) continue;
    module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* error = dlerror();
      *why_not = std::string("cannot load ") + path + ": " + (error ? error : "unknown error");
      return nullptr;
    }
    break;
  }
  if (module == nullptr) {
    *why_not =
        std::string(file) + " is not installed beside the program or in ../" + MODE13_MODULE_DIR;
    return nullptr;
  }
  const auto open = reinterpret_cast<OpenModuleFrontend>(dlsym(module, entry));
  if (open == nullptr) {
    *why_not = std::string(file) + " has no " + entry;
    return nullptr;
  }
  *loaded = true;
  return std::unique_ptr<Frontend>(open(why_not));
}

}  // namespace

std::unique_ptr<Frontend> OpenFrontend(host::FrontendChoice choice, std::string* why_not) {
  using host::FrontendChoice;
  if (choice == FrontendChoice::kBatch) return OpenBatchFrontend();
  if (choice == FrontendChoice::kPiped ||
      (choice == FrontendChoice::kAuto && !isatty(STDIN_FILENO))) {
    return OpenPipedFrontend(STDIN_FILENO, STDOUT_FILENO);
  }
  // Asking for a way of drawing the picture in a terminal asks for the terminal.
  const char* graphics = std::getenv("MODE13_GRAPHICS");
  if (choice == FrontendChoice::kAuto && graphics && *graphics) choice = FrontendChoice::kTerminal;
  std::string why_no_window;
  if (choice != FrontendChoice::kTerminal) {
    bool loaded = false;
    auto window =
        OpenFromModule(kWindowModule, "mode13_open_window", kWindowBuilt, &why_no_window, &loaded);
    if (window || choice == FrontendChoice::kWindow) {
      *why_not = why_no_window;
      return window;
    }
    // No display is the usual reason for no window, and not worth a word when the terminal
    // serves; a window that cannot even be loaded is.
    if (!loaded) {
      std::fprintf(stderr, "mode13: no window: %s\n", why_no_window.c_str());
      why_no_window.clear();
    }
  }
  std::string why_no_terminal;
  bool loaded = false;
  auto terminal = OpenFromModule(kTerminalModule, "mode13_open_terminal", kTerminalBuilt,
                                 &why_no_terminal, &loaded);
  if (!terminal) {
    *why_not =
        why_no_window.empty() ? why_no_terminal : why_no_window + "\nmode13: " + why_no_terminal;
  }
  return terminal;
}

}  // namespace mode13
