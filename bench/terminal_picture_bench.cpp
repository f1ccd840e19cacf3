// SPDX-License-Identifier: GPL-3.0-or-later
// The graphics screen in a terminal beside the window: one full redraw of the converted
// sample picture as symbols (a terminal of 80 x 24 and of 200 x 60) and as sixels, and the
// capture box moving over it (the CPU column is the processor time of all the threads, which
// is what a busy machine has to find), beside the window's own frame (SDL's offscreen driver,
// software drawing); and a whole conversion with the picture on the screen, keys typed by the
// benchmark, in a terminal (a pseudo-terminal whose output is read and thrown away) and in the
// window.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "frontend/scripted.h"
#include "frontend/terminal.h"
#include "frontend/terminal_graphics.h"
#include "frontend/window.h"
#include "gifwrite/gif_writer.h"
#include "machine/machine.h"
#include "state/state.h"
#include "tests/temp_dir.h"

namespace mode13 {
namespace {

namespace fs = std::filesystem;

const fs::path kSample =
    fs::path(MODE13_TEST_DATA).parent_path().parent_path() / "samples" / "sunset.gif";

// The keys of a whole conversion: the names, interpolation, the picture built on the
// graphics screen and saved; then X at the zoom's instructions, or the zoom: into the box,
// 40 pixels right (one key at each look for a key, a frame for each), 16 down, one step
// larger, zoom, save.
void TypeSession(ScriptedFrontend& keys, bool zoom) {
  keys.Type(" sunset\rsunset\ri");
  if (!zoom) {
    keys.Type("x");
    return;
  }
  keys.Type(" ");
  for (int i = 0; i < 40; ++i) keys.Extended(scan::kRight);
  keys.Type("2+\r\r");
}

// The sample converted: its 64,000 pixels and 768 palette bytes.
struct Frame {
  std::string pixels;
  std::string palette;
  Video::Dac dac{};
};

const Frame& SampleFrame() {
  static const Frame frame = [] {
    testing::TempDir dir;
    fs::copy_file(kSample, dir.path() / "sunset.gif");
    ScriptedFrontend keys(DisplayKind{false, false});
    keys.Type(" sunset\rsunset\ri");
    {
      Machine machine(keys, std::make_unique<VirtualClock>());
      State state(machine);
      RunConverter(state);
    }
    Frame f;
    f.pixels = gifwrite::ReadFile(dir.path() / "sunset.BLD").substr(7);
    f.palette = gifwrite::ReadFile(dir.path() / "sunset.PLT").substr(7);
    for (int i = 0; i < 256; ++i) {
      for (int c = 0; c < 3; ++c) f.dac[i][c] = static_cast<uint8_t>(f.palette[3 * i + c]);
    }
    return f;
  }();
  return frame;
}

// The area the terminal front-end gives the picture: the last row is kept for the host's
// line on a tall terminal and from images always.
PictureArea FrontEndArea(PictureKind kind, int columns, int rows, int cell_width, int cell_height) {
  const int picture_rows = rows > 25 || kind != PictureKind::kSymbols ? rows - 1 : rows;
  return FitPicture(kind, columns, picture_rows, cell_width, cell_height);
}

void BM_TerminalRedraw(benchmark::State& state, PictureKind kind, int columns, int rows,
                       int cell_width, int cell_height) {
  const Frame& frame = SampleFrame();
  const std::vector<std::string> environment = {"TERM=xterm-256color", "COLORTERM=truecolor"};
  PictureChoice choice = ChoosePicture(environment);
  choice.kind = kind;
  TerminalPicture picture(choice, environment);
  const PictureArea area = FrontEndArea(kind, columns, rows, cell_width, cell_height);
  // Every frame a whole new picture on a cleared screen: the sample rolled down one more row
  // each time, so that no cell of it is one seen in the last frames (a cell covers a little
  // over three rows of the screen, at a phase that repeats only with the whole picture).
  std::string shown = frame.pixels;
  int roll = 0;
  std::string bytes;
  int64_t worked_out = 0;  // cells libchafa worked out
  for (auto _ : state) {
    state.PauseTiming();
    roll = (roll + 1) % 200;
    for (size_t y = 0; y < 200; ++y) {
      std::memcpy(shown.data() + y * 320,
                  frame.pixels.data() + (y + 200 - static_cast<size_t>(roll)) % 200 * 320, 320);
    }
    state.ResumeTiming();
    bytes.clear();
    picture.Forget();
    picture.Draw(reinterpret_cast<const uint8_t*>(shown.data()), frame.dac, area, &bytes);
    worked_out += picture.cells_worked_out();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
  state.counters["cells"] = area.columns * area.rows;
  state.counters["worked_out"] = static_cast<double>(worked_out) /
                                 static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}

// The capture box moving over the still picture, a pixel at each frame: a 160 x 100 outline,
// its dotted edges in the palette's last colour, as the zoom draws it. It goes to and fro
// along a row and a pixel down at each row's end, so that it keeps coming to places it has
// not been, as a person's box does, and the cells it leaves show the picture again.
void BM_TerminalBoxMove(benchmark::State& state, PictureKind kind, int columns, int rows,
                        int cell_width, int cell_height) {
  const Frame& frame = SampleFrame();
  const std::vector<std::string> environment = {"TERM=xterm-256color", "COLORTERM=truecolor"};
  PictureChoice choice = ChoosePicture(environment);
  choice.kind = kind;
  TerminalPicture picture(choice, environment);
  const PictureArea area = FrontEndArea(kind, columns, rows, cell_width, cell_height);
  std::string shown;
  int left = 0, top = 0, step = 1;
  const auto with_box = [&] {
    shown = frame.pixels;
    const auto dot = [&](int x, int y) {
      if ((x + y) % 2 == 0) shown[static_cast<size_t>(y * 320 + x)] = '\xFF';
    };
    for (int x = left; x < left + 160; ++x) dot(x, top), dot(x, top + 99);
    for (int y = top; y < top + 100; ++y) dot(left, y), dot(left + 159, y);
  };
  std::string bytes;
  with_box();
  picture.Draw(reinterpret_cast<const uint8_t*>(shown.data()), frame.dac, area, &bytes);
  size_t sent = 0;
  int64_t worked_out = 0;  // cells libchafa worked out
  for (auto _ : state) {
    state.PauseTiming();
    left += step;
    if (left < 0 || left > 160) {
      step = -step;
      left += step;
      top = (top + 1) % 101;
    }
    with_box();
    state.ResumeTiming();
    bytes.clear();
    picture.Draw(reinterpret_cast<const uint8_t*>(shown.data()), frame.dac, area, &bytes);
    sent += bytes.size();
    worked_out += picture.cells_worked_out();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["bytes"] =
      static_cast<double>(sent) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.counters["cells"] = area.columns * area.rows;
  state.counters["worked_out"] = static_cast<double>(worked_out) /
                                 static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK_CAPTURE(BM_TerminalBoxMove, symbols_200x60, PictureKind::kSymbols, 200, 60, 0, 0)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_TerminalBoxMove, sixel_80x24_of_10x20, PictureKind::kSixel, 80, 24, 10, 20)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_TerminalRedraw, symbols_80x24, PictureKind::kSymbols, 80, 24, 0, 0)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_TerminalRedraw, symbols_200x60, PictureKind::kSymbols, 200, 60, 0, 0)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_TerminalRedraw, sixel_80x24_of_10x20, PictureKind::kSixel, 80, 24, 10, 20)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// A machine showing the sample on its graphics screen.
void ShowFrame(Machine& machine, const Frame& frame) {
  machine.video.SetMode(video_mode::kGraphics);
  machine.video.SetDacBlock(0, 256, reinterpret_cast<const uint8_t*>(frame.palette.data()));
  std::memcpy(machine.memory.At(kGraphicsSegment, 0), frame.pixels.data(), frame.pixels.size());
}

void BM_WindowRedraw(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_RENDER_DRIVER", "software", 1);
  std::string why;
  auto window = OpenWindowFrontend(&why, true);
  if (!window) {
    state.SkipWithError(why.c_str());
    return;
  }
  Machine machine(*window, std::make_unique<VirtualClock>());
  ShowFrame(machine, SampleFrame());
  uint8_t* corner = machine.memory.At(kGraphicsSegment, 0);
  for (auto _ : state) {
    ++*corner;  // a frame that differs from the last, so that it is drawn
    window->Present(machine);
  }
}
BENCHMARK(BM_WindowRedraw)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------
// Whole sessions. In the window the keys come from the script while the window draws as it
// would for a person, at every frame, poll and wait; the terminal reads them, typed ahead,
// from its pseudo-terminal.

class KeyedFrontend : public Frontend {
 public:
  KeyedFrontend(Frontend& shown, bool zoom) : shown_(shown) { TypeSession(keys_, zoom); }
  DisplayKind Display() const override { return shown_.Display(); }
  void WaitForKey(Machine& machine, KeyWait why) override {
    shown_.Present(machine);
    keys_.WaitForKey(machine, why);
  }
  void PollKeys(Machine& machine) override {
    shown_.PollKeys(machine);
    keys_.PollKeys(machine);
  }
  void Present(const Machine& machine) override { shown_.Present(machine); }
  void Bell() override {}
  void Tone(unsigned, double) override {}
  void Finish(const Machine&) override {}

 private:
  Frontend& shown_;
  ScriptedFrontend keys_;
};

void BM_SessionInWindow(benchmark::State& state, bool zoom) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_RENDER_DRIVER", "software", 1);
  for (auto _ : state) {
    testing::TempDir dir;
    fs::copy_file(kSample, dir.path() / "sunset.gif");
    std::string why;
    auto window = OpenWindowFrontend(&why, true);
    if (!window) {
      state.SkipWithError(why.c_str());
      return;
    }
    KeyedFrontend keyed(*window, zoom);
    Machine machine(keyed, std::make_unique<RealClock>());
    State program(machine);
    state.counters["status"] = RunConverter(program);
  }
}
BENCHMARK_CAPTURE(BM_SessionInWindow, conversion, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_SessionInWindow, with_zoom, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Standard input and output moved onto a pseudo-terminal of the given size while the object
// lives; what the program writes is read and dropped, as a fast terminal would.
class PseudoTerminal {
 public:
  PseudoTerminal(int columns, int rows, int cell_width, int cell_height) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    if (slave_ < 0) return;
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_xpixel = static_cast<unsigned short>(columns * cell_width);
    size.ws_ypixel = static_cast<unsigned short>(rows * cell_height);
    ioctl(slave_, TIOCSWINSZ, &size);
    reader_ = std::thread([this] {
      char chunk[65536];
      pollfd ready{master_, POLLIN, 0};
      while (!stop_) {
        if (poll(&ready, 1, 20) <= 0) continue;
        const ssize_t got = read(master_, chunk, sizeof chunk);
        if (got <= 0) break;
        bytes_ += static_cast<size_t>(got);
      }
    });
    std::fflush(stdout);
    saved_in_ = dup(STDIN_FILENO);
    saved_out_ = dup(STDOUT_FILENO);
    dup2(slave_, STDIN_FILENO);
    dup2(slave_, STDOUT_FILENO);
  }
  // Bytes the terminal has been sent so far.
  size_t bytes() const { return bytes_; }
  // Keys typed on the terminal.
  void Type(const std::string& keys) {
    if (write(master_, keys.data(), keys.size()) < 0) return;
  }

  ~PseudoTerminal() {
    std::fflush(stdout);
    if (saved_in_ >= 0) dup2(saved_in_, STDIN_FILENO), close(saved_in_);
    if (saved_out_ >= 0) dup2(saved_out_, STDOUT_FILENO), close(saved_out_);
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  int saved_in_ = -1;
  int saved_out_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> bytes_{0};
  std::thread reader_;
};

// The terminal with the session's keys typed on its pseudo-terminal one at a time, each when
// the program looks for a key, so that the terminal draws as it would for a person.
class TypingFrontend : public Frontend {
 public:
  TypingFrontend(Frontend& shown, PseudoTerminal& terminal, bool zoom)
      : shown_(shown), terminal_(terminal) {
    TypeSession(keys_, zoom);
  }
  DisplayKind Display() const override { return shown_.Display(); }
  void WaitForKey(Machine& machine, KeyWait why) override {
    TypeNext(machine);
    shown_.WaitForKey(machine, why);
  }
  void PollKeys(Machine& machine) override {
    TypeNext(machine);
    shown_.PollKeys(machine);
  }
  void Present(const Machine& machine) override { shown_.Present(machine); }
  void Bell() override {}
  void Tone(unsigned, double) override {}
  void Finish(const Machine& machine) override { shown_.Finish(machine); }

 private:
  // The next key as the terminal sends it: a character, or the right arrow's sequence.
  void TypeNext(Machine& machine) {
    Machine scratch(keys_, std::make_unique<VirtualClock>());
    (void)machine;
    if (keys_.keys_left() == 0) return;
    keys_.PollKeys(scratch);
    const Key key = scratch.keyboard.Pop();
    terminal_.Type(key.ch != 0 ? std::string(1, static_cast<char>(key.ch)) : "\033OC");
  }
  Frontend& shown_;
  PseudoTerminal& terminal_;
  ScriptedFrontend keys_;
};

void BM_SessionInTerminal(benchmark::State& state, const char* kind, bool zoom) {
  setenv("TERM", "xterm-256color", 1);
  setenv("COLORTERM", "truecolor", 1);
  setenv("MODE13_GRAPHICS", kind, 1);
  unsetenv("NO_COLOR");
  PseudoTerminal terminal(100, 37, 8, 16);
  for (auto _ : state) {
    testing::TempDir dir;
    fs::copy_file(kSample, dir.path() / "sunset.gif");
    std::string why;
    auto shown = OpenTerminalFrontend(&why);
    if (!shown) {
      state.SkipWithError(why.c_str());
      return;
    }
    TypingFrontend typing(*shown, terminal, zoom);
    Machine machine(typing, std::make_unique<RealClock>());
    State program(machine);
    state.counters["status"] = RunConverter(program);
  }
  state.counters["bytes_per_session"] =
      static_cast<double>(terminal.bytes()) / static_cast<double>(state.iterations());
}
BENCHMARK_CAPTURE(BM_SessionInTerminal, conversion_symbols_100x37, "symbols", false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_SessionInTerminal, conversion_sixel_100x37_of_8x16, "sixel", false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_SessionInTerminal, with_zoom_symbols_100x37, "symbols", true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_SessionInTerminal, with_zoom_sixel_100x37_of_8x16, "sixel", true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace mode13
