// SPDX-License-Identifier: GPL-3.0-or-later
// The real program loads a front-end's libraries only when it runs that front-end, and runs in
// the terminal on a machine without the window's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/shell.h"
#include "tests/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using mode13::testing::Output;
using mode13::testing::Quote;
using mode13::testing::ReadAll;
using mode13::testing::Shell;

TEST(FrontendLoading, APipedRunLoadsNeitherTheWindowsNorTheTerminalsLibraries) {
  // The dynamic linker reports every library it loads, at start and later.
  const std::string loaded =
      Output("echo | LD_DEBUG=libs " + Quote(MODE13_BINARY) + " 2>&1 >/dev/null");
  ASSERT_NE(loaded.find("libc.so"), std::string::npos) << loaded;
  for (const char* library :
       {"mode13-window", "mode13-terminal", "libSDL2", "libncurses", "libtinfo", "libchafa"}) {
    EXPECT_EQ(loaded.find(library), std::string::npos) << library;
  }
}

TEST(FrontendLoading, TheModulesLeaveThrowingToTheProgram) {
  // The program keeps a C++ runtime of its own and a module has the shared one: an exception
  // a module threw itself would be caught by the other runtime. Each throws through the
  // program's Raise functions instead, so neither imports the runtime's throw.
  if (Shell("command -v nm >/dev/null 2>&1") != 0) GTEST_SKIP() << "nm is not installed";
  const fs::path built = fs::path(MODE13_BINARY).parent_path();
  for (const char* module : {"mode13-window.so", "mode13-terminal.so"}) {
    const std::string imports =
        Output("nm -D --undefined-only " + Quote((built / module).string()) + " 2>&1");
    ASSERT_NE(imports.find("RaiseInterrupted"), std::string::npos) << module << ": " << imports;
    // "__cxa_throw@CXXABI_...": not the runtime's own helpers, such as the bad array length's.
    EXPECT_EQ(imports.find(" __cxa_throw@"), std::string::npos) << module;
  }
  // Likewise the terminal's last word on an uncaught exception, which gives the terminal
  // back: set in the program's runtime, which throws the program's exceptions.
  const std::string imports = Output("nm -D --undefined-only " +
                                     Quote((built / "mode13-terminal.so").string()) + " 2>&1");
  EXPECT_NE(imports.find("SetTerminateHandler"), std::string::npos) << imports;
}

TEST(FrontendLoading, WithoutTheWindowsModuleTheTerminalRunsAndSaysWhyNoWindowOpened) {
  if (Shell("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  // An installed program whose window module is missing: bin/mode13, lib/mode13/ with the
  // terminal's module only.
  mode13::testing::TempDir dir(mode13::testing::TempDir::Current::kNo);
  const fs::path built = fs::path(MODE13_BINARY).parent_path();
  fs::create_directories(dir.path() / "bin");
  fs::create_directories(dir.path() / "lib" / "mode13");
  fs::copy_file(MODE13_BINARY, dir.path() / "bin" / "mode13");
  fs::copy_file(built / "mode13-terminal.so", dir.path() / "lib" / "mode13" / "mode13-terminal.so");

  const std::string tmux = "tmux -L mode13-loading-" + std::to_string(getpid()) + " -f /dev/null";
  const std::string command =
      "env TERM=xterm DISPLAY=:0 bin/mode13 2>stderr.txt; echo $? >status.txt; sleep 60";
  ASSERT_EQ(Shell(tmux + " new-session -d -x 80 -y 25 -c " + Quote(dir.path().string()) + " " +
                  Quote(command)),
            0);
  const auto wait_until = [&](const auto& done) {
    for (int tries = 0; tries < 100 && !done(); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
  };
  const bool started = wait_until([&] {
    return Output(tmux + " capture-pane -p -t 0").find("Press any key") != std::string::npos;
  });
  if (started) Shell(tmux + " send-keys -t 0 C-c");
  const bool ended = wait_until([&] { return fs::exists(dir.path() / "status.txt"); });
  Shell(tmux + " kill-server 2>/dev/null");

  const std::string said = ReadAll(dir.path() / "stderr.txt");
  EXPECT_TRUE(started) << "the terminal never showed the start-up screen; " << said;
  ASSERT_TRUE(ended);
  EXPECT_EQ(ReadAll(dir.path() / "status.txt"), "130\n");  // ended by the Ctrl-C
  EXPECT_NE(said.find("mode13: no window: mode13-window.so is not installed"), std::string::npos)
      << said;
}

}  // namespace
