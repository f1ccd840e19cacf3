// SPDX-License-Identifier: GPL-3.0-or-later
// The real program's graphics screen in a terminal: as sixels on a terminal of our own (a
// pseudo-terminal whose output is decoded with libsixel), and as coloured symbols in tmux.
// Both sessions convert a picture, move and size the capture box, zoom and save, and the
// pictures on the terminal are compared with the frames the program holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sixel.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "frontend/terminal_graphics.h"
#include "gifwrite/gif_writer.h"
#include "tests/shell.h"
#include "tests/sixel_screen.h"
#include "tests/temp_dir.h"
#include "tests/test_pc.h"

extern char** environ;

namespace mode13 {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using testing::Output;
using testing::Quote;
using testing::ReadAll;

// ---------------------------------------------------------------------------------------
// The picture: 64 x 40 pixels of 8 x 8 blocks in 31 shades of green, which the converter
// makes 40 x 40 blocks of one colour each. Entry 0 is white and entry 255 black (past the
// GIF's 32 colours), so the capture box, dotted in those two, is grey where it is blurred
// and never green.
constexpr int kGifWidth = 64;
constexpr int kGifHeight = 40;

std::array<uint8_t, 3> BlockColour(int index) {
  return {static_cast<uint8_t>(10 + index * 4), static_cast<uint8_t>(160 + index % 4 * 30),
          static_cast<uint8_t>(134 - index * 4)};
}

std::string FlatGif() {
  std::vector<uint8_t> pixels(kGifWidth * kGifHeight);
  for (int y = 0; y < kGifHeight; ++y) {
    for (int x = 0; x < kGifWidth; ++x)
      pixels[y * kGifWidth + x] = static_cast<uint8_t>(1 + (x / 8 + y / 8 * 8) % 31);
  }
  std::string gif = gifwrite::MakeGif(kGifWidth, kGifHeight, pixels, 5);
  // The global colour table follows the 13 bytes of signature and screen descriptor.
  for (int i = 0; i < 32; ++i) {
    const std::array<uint8_t, 3> rgb =
        i == 0 ? std::array<uint8_t, 3>{255, 255, 255} : BlockColour(i);
    for (int c = 0; c < 3; ++c) gif[13 + 3 * i + c] = static_cast<char>(rgb[c]);
  }
  return gif;
}

// A picture pair as saved: 64,000 palette indices and 256 6-bit colours.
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
  // The colour of pixel (x, y), each 6-bit value widened to 8 bits as on the screen.
  std::array<int, 3> Colour(int x, int y) const {
    const auto index = static_cast<uint8_t>(pixels[320 * y + x]);
    std::array<int, 3> rgb{};
    for (int c = 0; c < 3; ++c) {
      const int v = static_cast<uint8_t>(palette[3 * index + c]);
      rgb[c] = (v << 2) | (v >> 4);
    }
    return rgb;
  }
  // The capture box drawn as the program draws it: colour 255 on every other point of the
  // outline, colour 0 on the points between, the order of the points running along the
  // bottom, the top, the right and the left edge.
  Picture WithBox(int x1, int y1, int x2, int y2) const {
    Picture boxed = *this;
    for (const auto& pass : {std::pair{255, 0xAAAA}, std::pair{0, 0x5555}}) {
      // A named copy for the lambda: clang before 16 cannot capture a structured binding.
      const int colour = pass.first;
      auto mask = static_cast<uint16_t>(pass.second);
      const auto plot = [&](int x, int y) {
        if (mask & 0x8000) boxed.pixels[320 * y + x] = static_cast<char>(colour);
        mask = static_cast<uint16_t>(mask << 1 | mask >> 15);
      };
      for (int x = x1; x <= x2; ++x) plot(x, y2);
      for (int x = x1; x <= x2; ++x) plot(x, y1);
      for (int y = y1; y <= y2; ++y) plot(x2, y);
      for (int y = y1; y <= y2; ++y) plot(x1, y);
    }
    return boxed;
  }
};

// The session's keys after the method: into the box, 40 pixels right, 16 down, one step
// larger (factor 0.525: 168 x 105 pixels), zoom, save.
constexpr int kRightPresses = 40;
constexpr int kBoxLeft = 40, kBoxTop = 16, kBoxRight = 40 + 167, kBoxBottom = 16 + 104;

// The zoom pair the same keys give with the scripted front-end, the reference every
// front-end must save byte for byte.
std::pair<std::string, std::string> ReferenceZoom() {
  testing::TempDir dir;
  dir.Write("flat.gif", FlatGif());
  testing::TestPc pc;
  pc.fe.Type(" flat\rflat\ri ");
  for (int i = 0; i < kRightPresses; ++i) pc.fe.Extended(scan::kRight);
  pc.fe.Type("2+\r\r");
  RunConverter(pc.s);
  return {ReadAll(dir.path() / "zoom.BLD"), ReadAll(dir.path() / "zoom.PLT")};
}

// ---------------------------------------------------------------------------------------
// A pseudo-terminal with the program on its far side; everything the program writes is kept.

class PtySession {
 public:
  PtySession(const fs::path& dir, const std::vector<std::string>& extra_environment, int columns,
             int rows, int cell_width, int cell_height) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const std::string slave = ptsname(master_);
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_xpixel = static_cast<unsigned short>(columns * cell_width);
    size.ws_ypixel = static_cast<unsigned short>(rows * cell_height);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string var = *e;
      if (var.rfind("DISPLAY=", 0) != 0 && var.rfind("TERM=", 0) != 0 &&
          var.rfind("COLORTERM=", 0) != 0 && var.rfind("MODE13_", 0) != 0 &&
          var.rfind("NO_COLOR=", 0) != 0 && var.rfind("TMUX", 0) != 0) {
        env.push_back(var);
      }
    }
    for (const char* var : {"LC_ALL=C.UTF-8", "SDL_VIDEODRIVER=dummy"}) env.push_back(var);
    env.insert(env.end(), extra_environment.begin(), extra_environment.end());
    std::vector<char*> vars;
    for (const std::string& v : env) vars.push_back(const_cast<char*>(v.c_str()));
    vars.push_back(nullptr);
    const std::string binary = MODE13_BINARY;
    const std::string err = (dir / "stderr.txt").string();
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      const int tty = open(slave.c_str(), O_RDWR);
      if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) _exit(126);
      ioctl(tty, TIOCSWINSZ, &size);
      const int log = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(tty, 0);
      dup2(tty, 1);
      dup2(log, 2);
      if (chdir(dir.c_str()) != 0) _exit(126);
      char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
      execve(argv[0], argv, vars.data());
      _exit(127);
    }
  }
  ~PtySession() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  bool started() const { return pid_ > 0 && master_ >= 0; }
  const std::string& output() const { return output_; }

  // Types the keys one at a time, an escape sequence written whole: a sequence whose bytes
  // came apart by more than the terminal's escape delay (as they may on a busy machine)
  // would be read as Esc and the keys after it.
  void Send(const std::string& keys) {
    for (size_t at = 0; at < keys.size();) {
      const size_t length = KeyLength(keys, at);
      if (write(master_, keys.data() + at, length) != static_cast<ssize_t>(length)) return;
      at += length;
      Read(milliseconds(5));
    }
  }
  // The bytes of the key at `at`: one, or a whole "ESC O x" or "ESC [ ... final" sequence.
  static size_t KeyLength(const std::string& keys, size_t at) {
    if (keys[at] != '\033' || at + 1 >= keys.size()) return 1;
    if (keys[at + 1] == 'O') return std::min<size_t>(3, keys.size() - at);
    if (keys[at + 1] != '[') return 1;
    size_t end = at + 2;
    while (end < keys.size() && !(keys[end] >= 0x40 && keys[end] <= 0x7E)) ++end;
    return std::min(end + 1, keys.size()) - at;
  }
  // Reads until a whole sixel image has come after the mark and the program has then
  // written nothing for a while.
  void WaitForSixel(size_t mark) {
    const auto deadline = Clock::now() + milliseconds(30000);
    while (Clock::now() < deadline) {
      const size_t start = output_.find("\033P", mark);
      if (start != std::string::npos && output_.find("\033\\", start) != std::string::npos) break;
      Read(milliseconds(50));
    }
    WaitUntilQuiet();
  }
  // Reads until the program has written nothing for a while, or the time is up.
  void WaitUntilQuiet(milliseconds quiet = milliseconds(1000),
                      milliseconds limit = milliseconds(20000)) {
    const auto deadline = Clock::now() + limit;
    auto last = Clock::now();
    while (Clock::now() < deadline && Clock::now() - last < quiet) {
      if (Read(milliseconds(20))) last = Clock::now();
    }
  }
  // The exit status, or -1 when it is still running after the time given.
  int Wait(milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (status_ < 0 && Clock::now() < deadline) {
      Read(milliseconds(20));
      int raw = 0;
      if (waitpid(pid_, &raw, WNOHANG) == pid_) {
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      }
    }
    Read(milliseconds(50));
    return status_;
  }

 private:
  bool Read(milliseconds wait) {
    pollfd ready{master_, POLLIN, 0};
    bool got_any = false;
    while (poll(&ready, 1, got_any ? 0 : static_cast<int>(wait.count())) > 0) {
      char chunk[65536];
      const ssize_t got = read(master_, chunk, sizeof chunk);
      if (got <= 0) break;
      output_.append(chunk, static_cast<size_t>(got));
      got_any = true;
    }
    return got_any;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  std::string output_;
};

// How far apart two colours are; a colour not set (-1) is far from every colour.
int Distance(const std::array<int, 3>& a, const std::array<int, 3>& b) {
  if (a[0] < 0 || b[0] < 0) return 3 * 255;
  return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

// What the terminal shows of the picture after the bytes the program wrote: its images
// painted where they were placed, each over those before it: width, height, RGB per pixel.
struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<std::array<int, 3>> rgb;
  // The colour at the middle of screen pixel (x, y), the 320 x 200 screen filling the image.
  const std::array<int, 3>& At(int x, int y) const {
    return rgb[static_cast<size_t>((2 * y + 1) * height / 400) * width + (2 * x + 1) * width / 640];
  }
};

Decoded ShownSixels(const std::string& bytes) {
  testing::SixelScreen terminal(100, 37, 8, 16);
  terminal.Feed(bytes);
  if (terminal.failed() > 0) return Decoded{};
  const testing::SixelScreen::Picture painted = terminal.Painted();
  return Decoded{painted.width, painted.height, painted.rgb};
}

// Pixels of the screen that show another of the picture's colours than the picture has there.
// Sixels carry colours in hundredths: a colour may come out a step off, but nearer to itself
// than to any other colour of the picture.
int PixelsDiffering(const Decoded& image, const Picture& picture) {
  if (image.rgb.empty() || !picture.loaded()) return -1;
  std::vector<std::array<int, 3>> colours;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const auto colour = picture.Colour(x, y);
      if (std::find(colours.begin(), colours.end(), colour) == colours.end()) {
        colours.push_back(colour);
      }
    }
  }
  int differing = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const auto& shown = image.At(x, y);
      const auto nearest = std::min_element(
          colours.begin(), colours.end(),
          [&](const auto& a, const auto& b) { return Distance(a, shown) < Distance(b, shown); });
      differing += *nearest != picture.Colour(x, y);
    }
  }
  return differing;
}

TEST(TerminalPicture, SixelsShowTheFramesTheProgramHolds) {
  const std::pair<std::string, std::string> reference = ReferenceZoom();
  ASSERT_EQ(reference.first.size(), 64007u);
  testing::TempDir dir(testing::TempDir::Current::kNo);
  dir.Write("flat.gif", FlatGif());
  // 100 x 37 cells of 8 x 16 pixels: the picture is 768 x 576 pixels on 96 x 36 cells.
  PtySession session(dir.path(), {"TERM=xterm-256color", "MODE13_GRAPHICS=sixel"}, 100, 37, 8, 16);
  ASSERT_TRUE(session.started());
  const auto output = [&] { return "stderr: " + ReadAll(dir.path() / "stderr.txt"); };

  session.WaitUntilQuiet();
  for (const char* keys : {" ", "flat\r", "flat\r", "i"}) {
    session.Send(keys);
    session.WaitUntilQuiet();
  }
  // The conversion may pause between screens for longer than the terminal keeps quiet.
  for (int tries = 0; tries < 300 && !fs::exists(dir.path() / "flat.PLT"); ++tries) {
    session.WaitUntilQuiet(milliseconds(100));
  }
  session.WaitUntilQuiet();
  const Picture converted = Picture::Load(dir.path(), "flat");
  ASSERT_TRUE(converted.loaded()) << output();

  // Into the box; the first sixel after the key is the picture with the first box.
  size_t mark = session.output().size();
  session.Send(" ");
  session.WaitForSixel(mark);
  Decoded first_box = ShownSixels(session.output());
  ASSERT_FALSE(first_box.rgb.empty()) << output();
  EXPECT_EQ(first_box.width, 768);
  EXPECT_EQ(first_box.height, 576);
  EXPECT_EQ(PixelsDiffering(first_box, converted.WithBox(0, 0, 159, 99)), 0);

  mark = session.output().size();
  std::string moves;
  for (int i = 0; i < kRightPresses; ++i) moves += "\033OC";  // the right arrow
  session.Send(moves + "\033[1;2B+");                         // Shift+Down, then +
  session.WaitUntilQuiet();
  EXPECT_EQ(PixelsDiffering(ShownSixels(session.output()),
                            converted.WithBox(kBoxLeft, kBoxTop, kBoxRight, kBoxBottom)),
            0);

  mark = session.output().size();
  session.Send("\r");
  session.WaitForSixel(mark);
  const Decoded zoomed = ShownSixels(session.output());
  mark = session.output().size();
  session.Send("\r");
  EXPECT_EQ(session.Wait(milliseconds(15000)), 0) << output();

  const std::string zoom_bld = ReadAll(dir.path() / "zoom.BLD");
  EXPECT_EQ(zoom_bld, reference.first);
  EXPECT_EQ(ReadAll(dir.path() / "zoom.PLT"), reference.second);
  EXPECT_EQ(PixelsDiffering(zoomed, Picture::Load(dir.path(), "zoom")), 0);
  // The program's end leaves the picture off the screen and the cursor on.
  const std::string ending = session.output().substr(mark);
  EXPECT_NE(ending.find("\033[2J"), std::string::npos);
  EXPECT_NE(ending.find("\033[?25h"), std::string::npos);
  EXPECT_EQ(ending.find("\033P"), std::string::npos) << "no sixel after the end";
}

// ---------------------------------------------------------------------------------------
// tmux: its own screen of cells, read back with colours.

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Tmux {
 public:
  Tmux(const fs::path& dir, int width, int height, const std::string& command)
      : socket_("mode13-picture-" + std::to_string(getpid())) {
    Shell("tmux -L " + socket_ + " -f /dev/null new-session -d -x " + std::to_string(width) +
          " -y " + std::to_string(height) + " -c " + Quote(dir.string()) + " " +
          Quote("env LC_ALL=C.UTF-8 SDL_VIDEODRIVER=dummy " + command + "; sleep 60"));
  }
  ~Tmux() { Shell("tmux -L " + socket_ + " kill-server 2>/dev/null"); }
  std::string Capture(bool colours) {
    return Output("tmux -L " + socket_ + " capture-pane -p -N " + (colours ? "-e " : "") + "-t 0");
  }
  void SendKeys(const std::string& keys) {
    Shell("tmux -L " + socket_ + " send-keys -t 0 " + keys);
  }
  // The screen once it holds still, or as it is after the time is up.
  std::string WaitUntilStill(bool colours = true) {
    std::string last = Capture(colours);
    for (int tries = 0; tries < 100; ++tries) {
      std::this_thread::sleep_for(milliseconds(200));
      std::string now = Capture(colours);
      if (now == last) return now;
      last = std::move(now);
    }
    return last;
  }

 private:
  std::string socket_;
};

// One cell of a captured screen: its symbol and the colours it is seen in.
struct Cell {
  std::string symbol;
  std::array<int, 3> fg{-1, -1, -1};
  std::array<int, 3> bg{-1, -1, -1};
};

// The cells of capture-pane -e output: 24-bit colours, reverse video and plain resets are all
// it needs. tmux writes only what changes from one cell to the next, across the ends of
// lines too, so a line's first cells may take their colours from the line above. A blank
// whose unused ink is unset (libchafa leaves it so in a row's first cell, and a cell
// remembered from there keeps it wherever it is used again) comes in reverse video: its
// colour as the ink, the paper the terminal's own, and the cell shows the ink.
std::vector<std::vector<Cell>> ParseCells(const std::string& capture) {
  std::vector<std::vector<Cell>> screen;
  std::istringstream in(capture);
  Cell pen;
  bool reverse = false;
  for (std::string line; std::getline(in, line);) {
    std::vector<Cell> row;
    for (size_t i = 0; i < line.size();) {
      if (line[i] == '\033' && i + 1 < line.size() && line[i + 1] == '[') {
        const size_t end = line.find('m', i);
        if (end == std::string::npos) break;
        std::vector<int> params;
        std::istringstream list(line.substr(i + 2, end - i - 2));
        for (std::string p; std::getline(list, p, ';');)
          params.push_back(p.empty() ? 0 : std::atoi(p.c_str()));
        if (params.empty()) params.push_back(0);
        for (size_t k = 0; k < params.size(); ++k) {
          if ((params[k] == 38 || params[k] == 48) && k + 4 < params.size() && params[k + 1] == 2) {
            std::array<int, 3>& to = params[k] == 38 ? pen.fg : pen.bg;
            to = {params[k + 2], params[k + 3], params[k + 4]};
            k += 4;
          } else if (params[k] == 0) {
            pen.fg = pen.bg = {-1, -1, -1};
            reverse = false;
          } else if (params[k] == 7 || params[k] == 27) {
            reverse = params[k] == 7;
          } else if (params[k] == 39) {
            pen.fg = {-1, -1, -1};
          } else if (params[k] == 49) {
            pen.bg = {-1, -1, -1};
          }
        }
        i = end + 1;
        continue;
      }
      const auto lead = static_cast<unsigned char>(line[i]);
      const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      Cell cell = pen;
      if (reverse) std::swap(cell.fg, cell.bg);
      cell.symbol = line.substr(i, length);
      row.push_back(cell);
      i += length;
    }
    screen.push_back(row);
  }
  return screen;
}

// Grey, as the white and black of the box blend: never one of the picture's greens.
bool Greyish(const std::array<int, 3>& c) {
  return c[0] >= 0 && std::abs(c[1] - (c[0] + c[2]) / 2) < 50;
}

// What a symbol picture of the frame looks like cell by cell: how far the cells' colours are
// from the frame's, and where the capture box's grey lies. Cells over white in the picture
// itself (its first row, made before any row was read, is colour 0) tell nothing of the box.
struct SymbolView {
  double mean_error = 1e9;  // per channel, over the cells off the box
  int box_left = -1;        // the first and last column and the last row with grey
  int box_right = -1;
  int box_bottom = -1;
  int cells = 0;
};

SymbolView LookAt(const std::string& capture, const Picture& picture, const PictureArea& area) {
  SymbolView view;
  const auto screen = ParseCells(capture);
  long error = 0;
  int counted = 0;
  for (int r = 0; r < area.rows && area.top + r < static_cast<int>(screen.size()); ++r) {
    const std::vector<Cell>& line = screen[area.top + r];
    for (int c = 0; c < area.columns && area.left + c < static_cast<int>(line.size()); ++c) {
      const Cell& cell = line[area.left + c];
      ++view.cells;
      bool over_white = false;
      for (int y = r * 200 / area.rows; y < (r + 1) * 200 / area.rows; ++y) {
        for (int x = c * 320 / area.columns; x < (c + 1) * 320 / area.columns; ++x) {
          over_white = over_white || Greyish(picture.Colour(x, y));
        }
      }
      if (over_white) continue;
      const bool only_bg = cell.symbol == " ";
      const bool only_fg = cell.symbol == "█";
      if ((!only_bg && Greyish(cell.fg)) || (!only_fg && Greyish(cell.bg))) {
        if (view.box_left < 0 || c < view.box_left) view.box_left = c;
        view.box_right = std::max(view.box_right, c);
        view.box_bottom = r;
        continue;
      }
      const auto wanted =
          picture.Colour((2 * c + 1) * 160 / area.columns, (2 * r + 1) * 100 / area.rows);
      error += only_bg   ? Distance(cell.bg, wanted)
               : only_fg ? Distance(cell.fg, wanted)
                         : std::min(Distance(cell.fg, wanted), Distance(cell.bg, wanted));
      ++counted;
    }
  }
  if (counted > 0) view.mean_error = static_cast<double>(error) / counted / 3;
  return view;
}

TEST(TerminalPicture, SymbolsInTmuxShowThePictureAndTheBox) {
  if (Shell("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  const std::pair<std::string, std::string> reference = ReferenceZoom();
  testing::TempDir dir(testing::TempDir::Current::kNo);
  dir.Write("flat.gif", FlatGif());
  constexpr int kWidth = 100, kHeight = 40;
  Tmux tmux(dir.path(), kWidth, kHeight,
            "COLORTERM=truecolor MODE13_GRAPHICS=symbols " + Quote(MODE13_BINARY) +
                " 2>stderr.txt; echo DONE:$?");
  // tmux tells no cell size; the last row is left to the host's line.
  const PictureArea area = FitPicture(PictureKind::kSymbols, kWidth, kHeight - 1, 0, 0);
  const auto output = [&] { return "stderr: " + ReadAll(dir.path() / "stderr.txt"); };

  tmux.WaitUntilStill();
  tmux.SendKeys("x flat Enter flat Enter i");
  for (int tries = 0; tries < 100 && !fs::exists(dir.path() / "flat.PLT"); ++tries) {
    std::this_thread::sleep_for(milliseconds(100));
  }
  tmux.WaitUntilStill();
  const Picture converted = Picture::Load(dir.path(), "flat");
  ASSERT_TRUE(converted.loaded()) << output();

  // The box's edges land in the cells that hold their pixels.
  const auto expect_box = [&](const SymbolView& view, int left, int right, int bottom) {
    EXPECT_EQ(view.cells, area.columns * area.rows);
    EXPECT_LT(view.mean_error, 6.0);
    EXPECT_NEAR(view.box_left, left * area.columns / 320, 1);
    EXPECT_NEAR(view.box_right, right * area.columns / 320, 1);
    EXPECT_NEAR(view.box_bottom, bottom * area.rows / 200, 1);
  };
  tmux.SendKeys("Space");
  expect_box(LookAt(tmux.WaitUntilStill(), converted, area), 0, 159, 99);

  std::string moves;
  for (int i = 0; i < kRightPresses; ++i) moves += " Right";
  tmux.SendKeys(moves + " S-Down +");
  expect_box(LookAt(tmux.WaitUntilStill(), converted, area), kBoxLeft, kBoxRight, kBoxBottom);

  tmux.SendKeys("Enter");
  tmux.WaitUntilStill();
  tmux.SendKeys("Enter");
  for (int tries = 0;
       tries < 100 && Output("cat " + Quote((dir.path() / "zoom.PLT").string())).size() < 775;
       ++tries) {
    std::this_thread::sleep_for(milliseconds(100));
  }
  const std::string text = tmux.WaitUntilStill(false);
  EXPECT_NE(text.find("DONE:0"), std::string::npos) << text << output();
  EXPECT_EQ(ReadAll(dir.path() / "zoom.BLD"), reference.first);
  EXPECT_EQ(ReadAll(dir.path() / "zoom.PLT"), reference.second);
}

}  // namespace
}  // namespace mode13
