// SPDX-License-Identifier: GPL-3.0-or-later
// The real program in a real terminal (tmux) and behind pipes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/shell.h"
#include "tests/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using mode13::testing::Output;
using mode13::testing::Quote;
using mode13::testing::ReadAll;

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Repeat(const std::string& piece, int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += piece;
  return text;
}

// A 4 x 4 GIF87a picture with a 32-colour palette: the smallest the converter accepts.
// Its raster is LZW codes of six bits that never use the string table.
std::string TinyGif() {
  std::string gif = "GIF87a";
  const auto word = [&](int value) {
    gif += static_cast<char>(value & 0xFF);
    gif += static_cast<char>(value >> 8);
  };
  word(4);
  word(4);
  gif += '\xC4';  // global colour table of 2^5 entries
  gif += std::string(2, '\0');
  for (int i = 0; i < 32; ++i) gif += {static_cast<char>(i * 8), static_cast<char>(255 - i * 8), 0};
  gif += ',';
  word(0);
  word(0);
  word(4);
  word(4);
  gif += '\0';
  gif += '\x05';                  // minimum code size
  std::vector<int> codes = {32};  // clear
  for (int pixel = 0; pixel < 16; ++pixel) codes.push_back(pixel);
  codes.push_back(33);  // end of information
  std::string data;
  unsigned bits = 0, count = 0;
  for (int code : codes) {
    bits |= static_cast<unsigned>(code) << count;
    for (count += 6; count >= 8; count -= 8, bits >>= 8) data += static_cast<char>(bits & 0xFF);
  }
  if (count > 0) data += static_cast<char>(bits & 0xFF);
  gif += static_cast<char>(data.size());
  gif += data;
  gif += '\0';
  gif += ';';
  return gif;
}

// A directory of its own for one run of the program, removed afterwards.
struct ScratchDir : mode13::testing::TempDir {
  ScratchDir() : TempDir(Current::kNo) {}
  void Put(const std::string& name, const std::string& content) const { Write(name, content); }
};

// A tmux server of our own with one window of the given size running a command.
class Tmux {
 public:
  Tmux(const ScratchDir& dir, int width, int height, const std::string& command)
      : socket_("mode13-test-" + std::to_string(getpid()) + "-" + std::to_string(++count_)) {
    Shell("tmux -L " + socket_ + " -f /dev/null new-session -d -x " + std::to_string(width) +
          " -y " + std::to_string(height) + " -c " + Quote(dir.path().string()) + " " +
          Quote("env LC_ALL=C.UTF-8 SDL_VIDEODRIVER=dummy " + command + "; sleep 60"));
  }
  ~Tmux() { Shell("tmux -L " + socket_ + " kill-server 2>/dev/null"); }

  std::vector<std::string> Screen() {
    return Lines(Output("tmux -L " + socket_ + " capture-pane -p -t 0"));
  }
  // The screen with the colours and attributes of its cells, as SGR sequences.
  std::vector<std::string> ScreenWithColours() {
    return Lines(Output("tmux -L " + socket_ + " capture-pane -e -p -t 0"));
  }
  // The pane's title, as the program set it.
  std::string Title() {
    std::string title = Output("tmux -L " + socket_ + " display -p -t 0 '#{pane_title}'");
    while (!title.empty() && title.back() == '\n') title.pop_back();
    return title;
  }
  void SendKeys(const std::string& keys) {
    Shell("tmux -L " + socket_ + " send-keys -t 0 " + keys);
  }
  // The screen once a line holds the text, or as it is after the time is up.
  std::vector<std::string> WaitFor(const std::string& text) {
    std::vector<std::string> screen;
    for (int tries = 0; tries < 100; ++tries) {
      screen = Screen();
      for (const std::string& line : screen) {
        if (line.find(text) != std::string::npos) return screen;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "never saw \"" << text << "\"";
    return screen;
  }

 private:
  static inline int count_ = 0;
  std::string socket_;
};

bool HaveTmux() {
  return Shell("command -v tmux >/dev/null 2>&1") == 0;
}

std::string Row(const std::vector<std::string>& screen, int row) {
  return row <= static_cast<int>(screen.size()) ? screen[row - 1] : std::string();
}

void ExpectTitleBlock(const std::vector<std::string>& screen) {
  EXPECT_EQ(Row(screen, 1), "╔" + Repeat("═", 77) + "╗");
  EXPECT_EQ(Row(screen, 7), "╚" + Repeat("═", 77) + "╝");
  for (int row = 2; row <= 6; ++row) EXPECT_EQ(Row(screen, row).rfind("║", 0), 0u) << row;
  EXPECT_NE(Row(screen, 3).find(Repeat("═", 70)), std::string::npos);
}

TEST(TerminalBinary, ShowsTheScreenAndLeavesItAboveThePrompt) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  ScratchDir dir;
  dir.Put("PIC.GIF", TinyGif());
  // What goes to standard error is kept apart, so that the pane holds only the screen.
  Tmux tmux(dir, 80, 24, "sh -c " + Quote(Quote(MODE13_BINARY) + " 2>stderr.txt; echo DONE:$?"));

  std::vector<std::string> screen = tmux.WaitFor("Press any key to continue.");
  ExpectTitleBlock(screen);
  EXPECT_EQ(Row(screen, 23), Repeat(" ", 24) + "  Press any key to continue.");

  // Typed ahead: a key for start-up, the input and output names, the method, and X at the
  // zoom's instructions, which follow the picture on a terminal with colours.
  tmux.SendKeys("x PIC Enter OUT Enter i x");
  screen = tmux.WaitFor("DONE:");
  ExpectTitleBlock(screen);
  EXPECT_EQ(Row(screen, 22), "DONE:0");
  for (int row = 8; row <= 21; ++row) EXPECT_EQ(Row(screen, row), "") << row;
}

// How tmux shows a cell, from the SGR sequences capture-pane -e gives: the colour numbers
// (-1 for the default) and bold.
struct Cell {
  int fg = -1, bg = -1;
  bool bold = false;
  bool operator==(const Cell&) const = default;
};

// Each row's cells. capture-pane -e says only what changes from one cell to the next, from
// one row to the next too.
std::vector<std::vector<Cell>> Cells(const std::vector<std::string>& screen) {
  std::vector<std::vector<Cell>> rows;
  Cell now;
  for (const std::string& row : screen) {
    std::vector<Cell>& cells = rows.emplace_back();
    for (size_t at = 0; at < row.size();) {
      if (row.compare(at, 2, "\033[") == 0) {
        const size_t end = row.find('m', at);
        std::vector<int> p;
        std::stringstream list(row.substr(at + 2, end - at - 2));
        for (std::string part; std::getline(list, part, ';');) {
          p.push_back(part.empty() ? 0 : std::stoi(part));
        }
        if (p.empty()) p.push_back(0);
        for (size_t k = 0; k < p.size(); ++k) {
          if (p[k] == 0) now = Cell{};
          if (p[k] == 1) now.bold = true;
          if (p[k] == 22) now.bold = false;
          if (p[k] >= 30 && p[k] <= 37) now.fg = p[k] - 30;
          if (p[k] >= 40 && p[k] <= 47) now.bg = p[k] - 40;
          if (p[k] >= 90 && p[k] <= 97) now.fg = p[k] - 90 + 8;
          if (p[k] == 39) now.fg = -1;
          if (p[k] == 49) now.bg = -1;
          if ((p[k] == 38 || p[k] == 48) && k + 2 < p.size() && p[k + 1] == 5) {
            (p[k] == 38 ? now.fg : now.bg) = p[k + 2];
            k += 2;
          }
        }
        at = end + 1;
        continue;
      }
      cells.push_back(now);
      // One cell for each character: a lead byte and the bytes that continue it.
      do {
        ++at;
      } while (at < row.size() && (static_cast<unsigned char>(row[at]) & 0xC0) == 0x80);
    }
  }
  return rows;
}

// The cell at which text starts on a row of UTF-8 text.
size_t CellOf(const std::string& row, const std::string& text) {
  const size_t at = row.find(text);
  EXPECT_NE(at, std::string::npos) << text;
  size_t cells = 0;
  for (size_t i = 0; i < at && i < row.size(); ++i) {
    cells += (static_cast<unsigned char>(row[i]) & 0xC0) != 0x80;
  }
  return cells;
}

TEST(TerminalBinary, TheTitleScreensColoursInEightAnd256ColourTerminals) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  // The title block's colours (15 frame, 10 title, 7 rule, 8 notices) and the start-up line's
  // (2), all on black. Eight colours: bright by bold. 256: the colour cube's nearest.
  const struct {
    const char* term;
    Cell frame, title, rule, notice, prompt;
  } kTerminals[] = {
      {"xterm", {7, 0, true}, {2, 0, true}, {7, 0, false}, {0, 0, true}, {2, 0, false}},
      {"linux", {7, 0, true}, {2, 0, true}, {7, 0, false}, {0, 0, true}, {2, 0, false}},
      {"screen", {7, 0, true}, {2, 0, true}, {7, 0, false}, {0, 0, true}, {2, 0, false}},
      {"xterm-256color",
       {231, 16, false},
       {83, 16, false},
       {248, 16, false},
       {240, 16, false},
       {34, 16, false}},
  };
  for (const auto& t : kTerminals) {
    SCOPED_TRACE(t.term);
    ScratchDir dir;
    Tmux tmux(dir, 80, 25,
              "env TERM=" + std::string(t.term) + " " + Quote(MODE13_BINARY) +
                  " --frontend=terminal");
    tmux.WaitFor("Press any key to continue.");
    const std::vector<std::string> screen = tmux.ScreenWithColours();
    const std::vector<std::string> plain = tmux.Screen();
    ASSERT_GE(screen.size(), 23u);
    ASSERT_GE(plain.size(), 23u);
    const std::vector<std::vector<Cell>> cells = Cells(screen);
    const std::vector<Cell>&frame = cells[0], &title = cells[1], &rule = cells[2],
                           &notice = cells[3], &prompt = cells[22];
    ASSERT_EQ(frame.size(), 79u);
    EXPECT_EQ(frame[0], t.frame);
    EXPECT_EQ(frame[78], t.frame);
    EXPECT_EQ(title[0], t.frame);  // the frame's side
    EXPECT_EQ(title.at(CellOf(plain[1], "MODE13")), t.title);
    EXPECT_EQ(rule.at(CellOf(plain[2], "═")), t.rule);
    EXPECT_EQ(notice.at(CellOf(plain[3], "║ ") + 1 + plain[3].substr(3).find_first_not_of(' ')),
              t.notice);
    EXPECT_EQ(prompt.at(CellOf(plain[22], "Press")), t.prompt);
    // Nothing anywhere on a light background.
    for (const std::vector<Cell>& row : cells) {
      for (const Cell& cell : row) EXPECT_TRUE(cell.bg == -1 || cell.bg == 0 || cell.bg == 16);
    }
  }
}

TEST(TerminalBinary, Mode13GraphicsChoosesTheTerminalWhereAWindowCouldOpen) {
  if (!HaveTmux() || Shell("command -v Xvfb >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "tmux or Xvfb is not installed";
  }
  // A display of our own, its number as Xvfb chose it; the program started where a window
  // would open, were it not for MODE13_GRAPHICS.
  ScratchDir dir;
  const std::string run =
      "trap true INT; Xvfb -displayfd 9 -nolisten tcp 9>display 2>/dev/null & x=$!; "
      "while [ ! -s display ]; do sleep 0.1; done; "
      "DISPLAY=:$(cat display) SDL_VIDEODRIVER=x11 MODE13_GRAPHICS=symbols TERM=xterm-256color " +
      Quote(MODE13_BINARY) + " 2>stderr.txt; echo DONE:$?; kill $x; wait $x";
  Tmux tmux(dir, 80, 25, "sh -c " + Quote(run));
  const std::vector<std::string> screen = tmux.WaitFor("Press any key to continue.");
  ExpectTitleBlock(screen);
  tmux.SendKeys("C-c");
  tmux.WaitFor("DONE:130");
}

TEST(TerminalBinary, RefusesATerminalTooSmallForTheScreen) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  const struct { int width, height; } kSizes[] = {{79, 30}, {100, 23}};
  for (const auto& size : kSizes) {
    ScratchDir dir;
    Tmux tmux(dir, size.width, size.height,
              "sh -c " + Quote(Quote(MODE13_BINARY) + " 2>stderr.txt; echo DONE:$?"));
    std::vector<std::string> screen = tmux.WaitFor("DONE:");
    EXPECT_EQ(Row(screen, 1), "DONE:69");
    const std::string expected = "mode13: a terminal of at least 80 × 24 is needed; this one is " +
                                 std::to_string(size.width) + " × " + std::to_string(size.height) +
                                 ".\n";
    EXPECT_NE(ReadAll(dir.path() / "stderr.txt").find(expected), std::string::npos)
        << ReadAll(dir.path() / "stderr.txt");
  }
}

TEST(TerminalBinary, HostLineOnTheRowUnderTheScreenElseInTheTitle) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  const std::string line =
      "type names without their extension (.GIF is added): type PIC for PIC.GIF";
  std::vector<std::string> screens;
  for (const int height : {25, 26}) {
    SCOPED_TRACE(height);
    ScratchDir dir;
    dir.Put("PIC.GIF", TinyGif());
    Tmux tmux(dir, 80, height, "sh -c " + Quote(Quote(MODE13_BINARY) + " 2>stderr.txt"));
    tmux.WaitFor("Press any key to continue.");
    tmux.SendKeys("x PIC.GIF Enter");
    std::vector<std::string> screen;
    std::string title;
    for (int tries = 0; tries < 150; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      screen = tmux.Screen();
      title = tmux.Title();
      const bool shown =
          height == 26 ? Row(screen, 26) == line.substr(0, 80) : title == "mode13: " + line;
      // The prompt asked again, with nothing typed yet (the screen and the title are read
      // one after the other: a screen from before the refusal still shows the name).
      if (shown && Row(screen, 10) == std::string(10, ' ') + "INPUT  FILEname (no ext):") break;
    }
    if (height == 26) {
      EXPECT_EQ(Row(screen, 26), line.substr(0, 80));
    } else {
      EXPECT_EQ(title, "mode13: " + line);
    }
    std::string rows;
    for (int row = 1; row <= 25; ++row) rows += Row(screen, row) + "\n";
    screens.push_back(rows);
  }
  // The PC's 25 rows are the same with and without the row under them.
  EXPECT_EQ(screens[0], screens[1]);
}

TEST(PipedBinary, KeysFromStandardInputScreensToStandardOutput) {
  ScratchDir dir;
  dir.Put("PIC.GIF", TinyGif());
  const fs::path in = dir.path() / "keys", out = dir.path() / "screens",
                 err = dir.path() / "stderr.txt";
  const auto run = [&](const std::string& keys) {
    std::ofstream(in, std::ios::binary) << keys;
    return Shell("cd " + Quote(dir.path().string()) + " && " + Quote(MODE13_BINARY) + " < " +
                 Quote(in.string()) + " > " + Quote(out.string()) + " 2> " + Quote(err.string()));
  };

  EXPECT_EQ(run("x\r\nPIC\r\nOUT\r\ni"), 0);
  const std::string text = ReadAll(out);
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << "plain text only";
  const std::vector<std::string> lines = Lines(text);
  ASSERT_GE(lines.size(), 50u);
  ASSERT_EQ(lines.size() % 25, 0u);
  const std::vector<std::string> first(lines.begin(), lines.begin() + 25);
  const std::vector<std::string> last(lines.end() - 25, lines.end());
  ExpectTitleBlock(first);
  EXPECT_EQ(Row(first, 23), Repeat(" ", 24) + "  Press any key to continue.");
  ExpectTitleBlock(last);
  EXPECT_EQ(Row(last, 23), "");
  // Standard error holds only what the host says at the end.
  EXPECT_EQ(ReadAll(err),
            "mode13: wrote OUT.BLD (64,007 bytes) and OUT.PLT (775 bytes); TEMP.RAW kept (16 "
            "bytes)\n");

  EXPECT_NE(run(""), 0);
  EXPECT_EQ(ReadAll(err).rfind("mode13: ", 0), 0u) << ReadAll(err);
}

}  // namespace
