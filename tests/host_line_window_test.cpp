// SPDX-License-Identifier: GPL-3.0-or-later
// The host's line in a real window: the real program on a virtual X display (Xvfb), a refused
// name typed with xdotool, and the window's picture read back with xwd.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "gifwrite/gif_writer.h"
#include "tests/shell.h"
#include "tests/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using mode13::testing::Output;
using mode13::testing::Quote;
using mode13::testing::ReadAll;
using mode13::testing::Shell;
using mode13::testing::TempDir;

bool Have(const char* tool) {
  return Shell(std::string("command -v ") + tool + " > /dev/null 2>&1") == 0;
}

// A background process started through sh, killed at the end.
struct Background {
  explicit Background(const std::string& command)
      : pid(std::atoi(Output("sh -c " + Quote(command + " & echo $!")).c_str())) {}
  ~Background() {
    if (pid > 0) Shell("kill " + std::to_string(pid) + " 2> /dev/null");
  }
  int pid;
};

// The window's picture: its size and its pixels as 8-bit red, green, blue.
struct Picture {
  int width = 0, height = 0;
  std::string rgb;
  uint32_t At(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return static_cast<uint8_t>(rgb[i]) << 16 | static_cast<uint8_t>(rgb[i + 1]) << 8 |
           static_cast<uint8_t>(rgb[i + 2]);
  }
  int Count(int top, int bottom, uint32_t colour) const {
    int n = 0;
    for (int y = top; y < bottom; ++y) {
      for (int x = 0; x < width; ++x) n += At(x, y) == colour;
    }
    return n;
  }
};

TEST(HostLineWindow, StatusLineUnderTheScreenSaysWhyANameWasRefused) {
  if (!Have("Xvfb") || !Have("xdotool") || !Have("xwd") || !Have("convert")) {
    GTEST_SKIP() << "Xvfb, xdotool, xwd (x11-apps) or convert (imagemagick) is missing";
  }
  TempDir dir(TempDir::Current::kNo);
  dir.Write("PIC.GIF", mode13::gifwrite::MakeGif(4, 4, std::vector<uint8_t>(16, 1), 5));
  const std::string at = "cd " + Quote(dir.path().string()) + " && ";
  Background server(at + "Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3> display " +
                    ">/dev/null 2>&1");
  std::string number;
  for (int tries = 0; tries < 100 && number.empty(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    number = ReadAll(dir.path() / "display");
    if (number.find('\n') == std::string::npos) number.clear();
  }
  ASSERT_FALSE(number.empty()) << "Xvfb did not start";
  const std::string display = "DISPLAY=:" + number.substr(0, number.find('\n')) + " ";
  Background program(at + display +
                     "SDL_VIDEODRIVER=x11 SDL_RENDER_DRIVER=software SDL_AUDIODRIVER=dummy "
                     "ASAN_OPTIONS=detect_leaks=0 timeout 30 " +
                     Quote(MODE13_BINARY) + " --frontend=window < /dev/null > out.txt 2>&1");
  std::string window = Output(display +
                              "timeout 10 xdotool search --sync --onlyvisible --name "
                              "'^mode13$' | head -1");
  while (!window.empty() && window.back() == '\n') window.pop_back();
  ASSERT_FALSE(window.empty()) << "no window; " << ReadAll(dir.path() / "out.txt");
  const auto grab = [&] {
    Picture p;
    const std::string xwd = display + "xwd -silent -id " + window + " | convert xwd:- ";
    const std::string size = Output("sh -c " + Quote(xwd + "-format '%w %h' info:"));
    if (std::sscanf(size.c_str(), "%d %d", &p.width, &p.height) != 2) return p;
    p.rgb = Output("sh -c " + Quote(xwd + "-depth 8 rgb:-"));
    if (p.rgb.size() != static_cast<size_t>(p.width) * p.height * 3) p.width = p.height = 0;
    return p;
  };
  const Picture before = grab();
  ASSERT_GT(before.height, 0);
  Output(display + "xdotool key --window " + window + " --delay 20 space");
  Output(display + "xdotool type --window " + window + " --delay 20 PIC.GIF");
  Output(display + "xdotool key --window " + window + " --delay 20 Return");

  // The window grows by a twentieth, and the strip under the screen holds the line.
  Picture after;
  for (int tries = 0; tries < 150; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    after = grab();
    // The line, and the input prompt asked again in yellow above it.
    if (after.height > before.height && after.Count(before.height, after.height, 0xAAAAAA) > 200 &&
        after.Count(0, before.height, 0xFFFF55) > 200) {
      break;
    }
  }
  ASSERT_EQ(after.width, before.width);
  ASSERT_EQ(after.height, before.height + before.height / 20);
  const int text = after.Count(before.height, after.height, 0xAAAAAA);
  const int strip = after.Count(before.height, after.height, 0x202020);
  EXPECT_GT(text, 500);  // about 90 characters of light grey glyphs
  EXPECT_GT(strip, after.width * (after.height - before.height) / 2);
  // The PC's screen above it is the whole 4:3 picture it was, not pushed or covered.
  EXPECT_EQ(after.Count(0, before.height, 0x202020), 0);
  if (const char* keep = std::getenv("MODE13_SCREENSHOT_DIR")) {
    Shell(display + "xwd -silent -id " + window + " | convert xwd:- " +
          Quote((fs::path(keep) / "window-host-line.png").string()));
  }
}

}  // namespace
