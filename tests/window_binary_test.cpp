// SPDX-License-Identifier: GPL-3.0-or-later
// The real program in its window, on a virtual X display of its own (Xvfb), with keys sent by
// xdotool and the window's picture read back with xwd: a whole session from the first key to
// a saved zoom.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/shell.h"
#include "tests/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using mode13::testing::Output;
using mode13::testing::Quote;
using mode13::testing::ReadAll;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The full path of a program on the PATH, or empty.
std::string Which(const std::string& tool) {
  std::string path = Output("command -v " + tool + " 2>/dev/null");
  while (!path.empty() && path.back() == '\n') path.pop_back();
  return path;
}

// A directory of its own for one run of the program, removed afterwards.
struct ScratchDir : mode13::testing::TempDir {
  ScratchDir() : TempDir(Current::kNo) {}
};

// A file descriptor, closed when the object goes.
struct Fd {
  int fd;
  explicit Fd(int descriptor) : fd(descriptor) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// A child process, killed and reaped when the object goes if it has not ended by then.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { Stop(); }

  // Runs argv[0] with the environment given. setup runs in the child before the exec (only
  // async-signal-safe calls: dup2, chdir, close).
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::function<void()>& setup) {
    std::vector<char*> args, vars;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& v : env) vars.push_back(const_cast<char*>(v.c_str()));
    args.push_back(nullptr);
    vars.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      setup();
      execve(args[0], args.data(), vars.data());
      _exit(127);
    }
    return pid_ > 0;
  }

  bool running() const { return pid_ > 0 && status_ < 0; }

  // The exit status (128 + the signal for a signal), or -1 when it is still running after
  // the time given.
  int Wait(milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (running()) {
      int raw = 0;
      const pid_t got = waitpid(pid_, &raw, WNOHANG);
      if (got == pid_) {
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      } else if (got < 0 || Clock::now() >= deadline) {
        break;
      } else {
        std::this_thread::sleep_for(milliseconds(20));
      }
    }
    return status_;
  }

  void Stop() {
    if (!running()) return;
    kill(pid_, SIGTERM);
    if (Wait(milliseconds(2000)) >= 0) return;
    kill(pid_, SIGKILL);
    Wait(milliseconds(2000));
  }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// Xvfb on a display number of its choosing: the server takes the first free one and says
// which once it accepts connections, so parallel runs never collide.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    const std::vector<std::string> argv = {Which("Xvfb"), "-displayfd",  fd,          "-screen",
                                           "0",           "1024x768x24", "-nolisten", "tcp"};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    const int read_end = fds[0];
    server_.Start(argv, env, [read_end] {
      close(read_end);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    });
    close(fds[1]);
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    const auto deadline = Clock::now() + milliseconds(10000);
    while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
      if (poll(&ready, 1, 100) <= 0) continue;
      char chunk[16];
      const ssize_t got = read(fds[0], chunk, sizeof chunk);
      if (got <= 0) break;
      number.append(chunk, static_cast<size_t>(got));
    }
    close(fds[0]);
    if (number.find('\n') != std::string::npos) name_ = ":" + number.substr(0, number.find('\n'));
  }

  // ":N", or empty when the server did not come up.
  const std::string& name() const { return name_; }

  // A command line run with this display, never for longer than ten seconds.
  std::string Run(const std::string& command) const {
    return Output("DISPLAY=" + name_ + " timeout 10 " + command);
  }

 private:
  Child server_;
  std::string name_;
};

// One picture of the window, 8-bit red, green and blue row by row.
struct Frame {
  int width = 0;
  int height = 0;
  std::string rgb;
  // Pixels of the status line under the screen that show its text (light grey).
  int status_lit = 0;

  bool operator==(const Frame&) const = default;
  uint32_t At(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return static_cast<uint8_t>(rgb[i]) << 16 | static_cast<uint8_t>(rgb[i + 1]) << 8 |
           static_cast<uint8_t>(rgb[i + 2]);
  }
  // The pixel at the middle of graphics pixel (x, y), the 320 x 200 screen filling the window.
  uint32_t Graphics(int x, int y) const {
    return At((2 * x + 1) * width / 640, (2 * y + 1) * height / 400);
  }
  // How many pixels of text row `row` (1 to 25) have exactly this colour.
  int CountInTextRow(int row, uint32_t colour) const {
    int count = 0;
    for (int y = (row - 1) * 16 * height / 400; y < row * 16 * height / 400; ++y) {
      for (int x = 0; x < width; ++x) count += At(x, y) == colour;
    }
    return count;
  }
};

// The window's picture as a binary PPM read back.
Frame Grab(const VirtualDisplay& display, const std::string& window) {
  const std::string ppm = display.Run(
      "sh -c " + Quote("xwd -silent -id " + window + " | convert xwd:- -depth 8 ppm:-"));
  // The header: four numbers and words apart, with comments from '#' to the line's end.
  std::vector<std::string> header;
  size_t at = 0;
  while (header.size() < 4 && at < ppm.size()) {
    if (ppm[at] == '#') {
      at = ppm.find('\n', at);
    } else if (std::isspace(static_cast<unsigned char>(ppm[at]))) {
      ++at;
    } else {
      const size_t end = ppm.find_first_of(" \t\r\n#", at);
      header.push_back(ppm.substr(at, end - at));
      at = end;
    }
  }
  Frame frame;
  if (header.size() < 4 || header[0] != "P6" || header[3] != "255" || at >= ppm.size()) return {};
  frame.width = std::atoi(header[1].c_str());
  frame.height = std::atoi(header[2].c_str());
  const size_t start = at + 1;
  const size_t size = static_cast<size_t>(frame.width) * frame.height * 3;
  if (frame.width <= 0 || frame.height <= 0 || ppm.size() < start + size) return {};
  frame.rgb = ppm.substr(start, size);
  // Under a 4:3 screen, the status line: counted, and cut off the frame.
  const int screen_height = frame.width * 3 / 4;
  if (frame.height > screen_height + 1) {
    for (int y = screen_height; y < frame.height; ++y) {
      for (int x = 0; x < frame.width; ++x) frame.status_lit += frame.At(x, y) == 0xAAAAAA;
    }
    frame.height = screen_height;
    frame.rgb.resize(static_cast<size_t>(frame.width) * frame.height * 3);
  }
  return frame;
}

// Kept as a PNG in $MODE13_SCREENSHOT_DIR, when that is set.
void KeepScreenshot(const Frame& frame, const std::string& name) {
  const char* dir = std::getenv("MODE13_SCREENSHOT_DIR");
  if (!dir || !*dir || frame.rgb.empty()) return;
  const std::string path = (fs::path(dir) / name).string();
  if (std::FILE* pipe = popen(("timeout 10 convert ppm:- png:" + Quote(path)).c_str(), "w")) {
    std::fprintf(pipe, "P6\n%d %d\n255\n", frame.width, frame.height);
    std::fwrite(frame.rgb.data(), 1, frame.rgb.size(), pipe);
    pclose(pipe);
  }
}

// A picture pair as the converter saved it: 64,000 palette indices and 256 6-bit colours.
struct Picture {
  std::string pixels;
  std::string palette;

  static Picture Load(const fs::path& dir, const std::string& name) {
    const std::string bld = ReadAll(dir / (name + ".BLD")), plt = ReadAll(dir / (name + ".PLT"));
    Picture picture;
    if (bld.size() == 64007) picture.pixels = bld.substr(7);
    if (plt.size() == 775) picture.palette = plt.substr(7);
    return picture;
  }
  bool loaded() const { return pixels.size() == 64000 && palette.size() == 768; }
  uint8_t Index(int x, int y) const { return static_cast<uint8_t>(pixels[320 * y + x]); }
  // What the window shows for a palette entry: each 6-bit value widened to 8 bits.
  uint32_t Colour(uint8_t index) const {
    uint32_t rgb = 0;
    for (int c = 0; c < 3; ++c) {
      const unsigned v = static_cast<uint8_t>(palette[3 * index + c]);
      rgb = rgb << 8 | ((v << 2) | (v >> 4));
    }
    return rgb;
  }
};

struct Box {
  int left, top, right, bottom;
  bool OnOutline(int x, int y) const {
    const bool across = x >= left && x <= right && (y == top || y == bottom);
    const bool down = y >= top && y <= bottom && (x == left || x == right);
    return across || down;
  }
};

// True when the window shows the picture with a dotted capture box on it: every pixel off the
// outline as the picture has it, every pixel of the outline in palette colour 255 or 0, and
// the outline to be seen (not all of it the picture's own colours).
bool ShowsPictureWithBox(const Frame& frame, const Picture& picture, const Box& box) {
  if (frame.rgb.empty() || !picture.loaded()) return false;
  int outline_seen = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const uint32_t shown = frame.Graphics(x, y), under = picture.Colour(picture.Index(x, y));
      if (!box.OnOutline(x, y)) {
        if (shown != under) return false;
      } else if (shown == picture.Colour(255) || shown == picture.Colour(0)) {
        outline_seen += shown != under;
      } else {
        return false;
      }
    }
  }
  return outline_seen > 100;
}

int PixelsDiffering(const Frame& frame, const Picture& picture) {
  int differing = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      differing += frame.Graphics(x, y) != picture.Colour(picture.Index(x, y));
    }
  }
  return differing;
}

// What the program has written to its terminal so far, read from the pseudo-terminal's
// master side.
std::string Drain(int master) {
  std::string text;
  pollfd ready{master, POLLIN, 0};
  while (poll(&ready, 1, 200) > 0 && (ready.revents & POLLIN)) {
    char chunk[4096];
    const ssize_t got = read(master, chunk, sizeof chunk);
    if (got <= 0) break;
    text.append(chunk, static_cast<size_t>(got));
  }
  return text;
}

// Terminal output as lines, with the terminal's CR LF line ends.
std::vector<std::string> ShellScreen(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// A line without its colour sequences.
std::string Plain(const std::string& line) {
  std::string plain;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\033') {
      i = line.find('m', i);
      if (i == std::string::npos) break;
    } else {
      plain += line[i];
    }
  }
  return plain;
}

std::string Repeat(const std::string& piece, int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += piece;
  return text;
}

constexpr uint32_t kWhite = 0xFFFFFF;   // colour 15: questions
constexpr uint32_t kGreen = 0x00AA00;   // colour 2: information lines
constexpr uint32_t kYellow = 0xFFFF55;  // colour 14: typed names

TEST(WindowBinary, ConvertsAndSavesAZoomDrivenByKeys) {
  if (Which("Xvfb").empty() || Which("xdotool").empty())
    GTEST_SKIP() << "Xvfb or xdotool is not installed";
  ASSERT_FALSE(Which("xwd").empty() || Which("convert").empty())
      << "xwd (x11-apps) and convert (imagemagick) read the window's picture";
  const auto started = Clock::now();
  ScratchDir dir;
  const fs::path sample =
      fs::path(MODE13_TEST_DATA).parent_path().parent_path() / "samples" / "sunset.gif";
  fs::copy_file(sample, dir.path() / "sunset.gif");

  VirtualDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";

  // Standard input must be a terminal, or the program takes its keys from a pipe.
  const Fd master(posix_openpt(O_RDWR | O_NOCTTY));
  ASSERT_GE(master.fd, 0);
  ASSERT_EQ(grantpt(master.fd), 0);
  ASSERT_EQ(unlockpt(master.fd), 0);
  const Fd terminal(open(ptsname(master.fd), O_RDWR | O_NOCTTY));
  ASSERT_GE(terminal.fd, 0);
  const Fd log(open((dir.path() / "output.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
  ASSERT_GE(log.fd, 0);

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string var = *e;
    if (var.rfind("DISPLAY=", 0) != 0 && var.rfind("SDL_", 0) != 0 &&
        var.rfind("ASAN_OPTIONS=", 0) != 0 && var.rfind("TERM=", 0) != 0 &&
        var.rfind("NO_COLOR=", 0) != 0) {
      env.push_back(var);
    }
  }
  // The plain X11 driver, software drawing and no sound device: the same on every machine.
  // Leak reports from the system's graphics libraries at exit are no concern here. The
  // terminal the program is started from shows sixteen colours.
  for (const char* var :
       {"SDL_VIDEODRIVER=x11", "SDL_RENDER_DRIVER=software", "SDL_FRAMEBUFFER_ACCELERATION=0",
        "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0", "TERM=xterm-256color"}) {
    env.push_back(var);
  }
  env.push_back("DISPLAY=" + display.name());

  Child program;
  const std::string cwd = dir.path().string();
  ASSERT_TRUE(program.Start({MODE13_BINARY}, env, [&] {
    dup2(terminal.fd, 0);
    dup2(terminal.fd, 1);
    dup2(log.fd, 2);
    close(master.fd);
    if (chdir(cwd.c_str()) != 0) _exit(126);
  }));
  const auto output = [&] { return "program's messages: " + ReadAll(dir.path() / "output.txt"); };

  std::string window =
      display.Run("xdotool search --sync --onlyvisible --name '^mode13$' | head -1");
  while (!window.empty() && window.back() == '\n') window.pop_back();
  ASSERT_FALSE(window.empty()) << "no window appeared; " << output();

  const auto keys = [&](const std::string& names) {
    display.Run("xdotool key --window " + window + " --delay 15 " + names);
  };
  const auto type = [&](const std::string& text) {
    display.Run("xdotool type --window " + window + " --delay 15 " + text);
  };
  // The window's picture once it shows what is wanted and holds still, or an empty frame
  // after fifteen seconds.
  const auto wait_for = [&](const std::function<bool(const Frame&)>& wanted) {
    Frame last;
    const auto deadline = Clock::now() + milliseconds(15000);
    while (Clock::now() < deadline && program.running()) {
      Frame frame = Grab(display, window);
      if (!frame.rgb.empty() && frame == last && wanted(frame)) return frame;
      last = std::move(frame);
      std::this_thread::sleep_for(milliseconds(100));
      program.Wait(milliseconds(0));
    }
    return Frame{};
  };

  Frame start = wait_for([](const Frame& f) { return f.CountInTextRow(23, kGreen) > 50; });
  ASSERT_FALSE(start.rgb.empty()) << "never saw the start-up screen; " << output();
  EXPECT_EQ(start.width * 3, start.height * 4);

  keys("space");
  type("sunset");
  keys("Return");
  type("sunset");
  keys("Return");
  // The method question: white on row 14, no typed name left in yellow, no cursor.
  Frame question = wait_for([](const Frame& f) {
    int yellow = 0;
    for (int row = 8; row <= 23; ++row) yellow += f.CountInTextRow(row, kYellow);
    return f.CountInTextRow(14, kWhite) > 50 && yellow == 0 && f.CountInTextRow(23, kGreen) == 0;
  });
  ASSERT_FALSE(question.rgb.empty()) << "never saw the method question; " << output();
  KeepScreenshot(question, "window-dialogue.png");

  keys("i");
  // The zoom stage's instructions follow the saved pair.
  Frame instructions = wait_for([&](const Frame& f) {
    return fs::exists(dir.path() / "sunset.PLT") && f.CountInTextRow(12, kGreen) > 50 &&
           f.CountInTextRow(18, kWhite) > 50;
  });
  ASSERT_FALSE(instructions.rgb.empty()) << "never saw the zoom instructions; " << output();
  const Picture converted = Picture::Load(dir.path(), "sunset");
  ASSERT_TRUE(converted.loaded());

  keys("space");
  Frame first_box = wait_for([&](const Frame& f) {
    return ShowsPictureWithBox(f, converted, Box{0, 0, 159, 99});
  });
  ASSERT_FALSE(first_box.rgb.empty()) << "never saw the picture with the first box; " << output();
  EXPECT_GT(first_box.status_lit, 0) << "the status line shows no keys for the box";

  // 40 pixels right, 16 down, one step larger (factor 0.525: 168 x 105 pixels).
  std::string right;
  for (int i = 0; i < 40; ++i) right += " Right";
  keys(right + " shift+Down plus");
  Frame moved = wait_for([&](const Frame& f) {
    return ShowsPictureWithBox(f, converted, Box{40, 16, 40 + 167, 16 + 104});
  });
  ASSERT_FALSE(moved.rgb.empty()) << "the box never reached its place; " << output();
  KeepScreenshot(moved, "window-capture-box.png");

  keys("Return");
  // Rendered from the top down: done once the bottom row is no longer the picture's.
  Frame zoomed = wait_for([&](const Frame& f) {
    int changed = 0;
    for (int x = 0; x < 320; ++x) {
      changed += f.Graphics(x, 199) != converted.Colour(converted.Index(x, 199));
    }
    return changed > 160;
  });
  ASSERT_FALSE(zoomed.rgb.empty()) << "never saw the zoom; " << output();
  KeepScreenshot(zoomed, "window-zoom.png");

  keys("Return");
  EXPECT_EQ(program.Wait(milliseconds(15000)), 0) << output();

  // The last screen is left on the terminal, the shell's prompt to come on row 22.
  const std::vector<std::string> screen = ShellScreen(Drain(master.fd));
  ASSERT_EQ(screen.size(), 21u);
  // Bright white on black from xterm-256color's colour cube.
  EXPECT_EQ(screen[0], "\033[0;38;5;231;48;5;16m╔" + Repeat("═", 77) + "╗\033[0m");
  EXPECT_EQ(Plain(screen[6]), "╚" + Repeat("═", 77) + "╝");
  for (int row = 2; row <= 6; ++row) EXPECT_EQ(Plain(screen[row - 1]).rfind("║", 0), 0u) << row;
  EXPECT_NE(Plain(screen[2]).find(Repeat("═", 70)), std::string::npos);
  for (int row = 8; row <= 21; ++row) EXPECT_EQ(screen[row - 1], "") << row;

  EXPECT_EQ(fs::file_size(dir.path() / "sunset.BLD"), 64007u);
  EXPECT_EQ(fs::file_size(dir.path() / "sunset.PLT"), 775u);
  const std::string zoom_bld = ReadAll(dir.path() / "zoom.BLD");
  const std::string zoom_plt = ReadAll(dir.path() / "zoom.PLT");
  ASSERT_EQ(zoom_bld.size(), 64007u);
  ASSERT_EQ(zoom_plt.size(), 775u);
  EXPECT_EQ(zoom_bld.substr(0, 7), std::string("\xFD\x00\xA0\x00\x00\x00\xFA", 7));
  EXPECT_EQ(zoom_plt.substr(7), converted.palette);
  EXPECT_NE(zoom_bld.substr(7), converted.pixels);
  // What was saved is what the window showed.
  EXPECT_EQ(PixelsDiffering(zoomed, Picture::Load(dir.path(), "zoom")), 0);

  EXPECT_LT(Clock::now() - started, std::chrono::seconds(60));
}

}  // namespace
