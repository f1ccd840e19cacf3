// SPDX-License-Identifier: GPL-3.0-or-later
// A fresh stand-in PC with the scripted front-end and a virtual clock, for tests.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "frontend/scripted.h"
#include "machine/machine.h"
#include "machine/pc/cp437.h"
#include "state/state.h"
#include "tests/temp_dir.h"

namespace mode13::testing {

struct TestPc {
  explicit TestPc(DisplayKind display = {false, true})
      : fe(display), machine(fe, std::make_unique<VirtualClock>()), s(machine) {}
  // With its files on another file system (a MemoryFileSystem), which must outlive it.
  TestPc(DisplayKind display, FileSystem& files)
      : fe(display), machine(fe, std::make_unique<VirtualClock>(), files), s(machine) {}

  VirtualClock& clock() { return static_cast<VirtualClock&>(machine.clock()); }

  // Characters of columns left..right of a row, exactly as text memory holds them.
  std::string Cells(int row, int left = 1, int right = 80) const {
    return Cp437ToUtf8(machine.video.RowBytes(row).substr(left - 1, right - left + 1));
  }
  // The rows top..bottom of the screen as a person sees them (invisible cells blank,
  // trailing blanks trimmed).
  std::vector<std::string> Seen(int top, int bottom) const {
    std::vector<std::string> rows;
    for (int r = top; r <= bottom; ++r) rows.push_back(machine.video.RowText(r));
    return rows;
  }
  uint8_t Attr(int row, int column) const { return machine.video.AttributeAt(row, column); }

  ScriptedFrontend fe;
  Machine machine;
  State s;
};

inline std::string Repeat(const std::string& piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

// One line of a whole-screen picture (UTF-8, as ScreenText gives it).
inline std::string ScreenLine(const std::string& screen, int row) {
  size_t start = 0;
  for (int r = 1; r < row; ++r) start = screen.find('\n', start) + 1;
  return screen.substr(start, screen.find('\n', start) - start);
}

}  // namespace mode13::testing
