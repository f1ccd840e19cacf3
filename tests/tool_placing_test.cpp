// SPDX-License-Identifier: GPL-3.0-or-later
// The companion tools' files placed whole: all of a call's outputs appear, or none of those
// it placed under free names stays, and nothing made aside is left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "tools/common/placing.h"

namespace mode13::tools {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// The names in the directory, hidden ones (the files aside) included.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ToolPlacing, AllOutputsAppearWithTheModeANewFileWouldHave) {
  TempDir dir;
  const mode_t mask = umask(027);
  const auto fault =
      PlaceFiles({{"PIC.BLD", Bytes("picture")}, {"PIC.PLT", Bytes("palette")}}, false);
  umask(mask);
  ASSERT_FALSE(fault) << fault->problem;
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"PIC.BLD", "PIC.PLT"}));
  EXPECT_EQ(Contents("PIC.BLD"), "picture");
  EXPECT_EQ(Contents("PIC.PLT"), "palette");
  struct stat status {};
  ASSERT_EQ(stat("PIC.PLT", &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
}

TEST(ToolPlacing, ALaterOutputThatCannotBePlacedTakesBackThoseBeforeIt) {
  struct Case {
    const char* what;
    bool replace;
    const char* problem;      // what the second output's fault says, at its start
    const char* first_after;  // PIC.BLD afterwards ("" for no such file)
  };
  const Case kCases[] = {
      // Its name taken while the call ran (here: before, by a directory): the first, placed
      // under a free name, is removed again.
      {"no replacing", false, "appeared while it was being written; left alone", ""},
      // A directory cannot be replaced by a file; the first replaced a file of its name and
      // stays, as what it replaced is gone.
      {"replacing", true, "cannot be put in place: ", "new"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.replace) dir.Write("PIC.BLD", "old");
    fs::create_directory("PIC.PLT");
    dir.Write("PIC.PLT/inside", "kept");
    const auto fault =
        PlaceFiles({{"PIC.BLD", Bytes("new")}, {"PIC.PLT", Bytes("palette")}}, c.replace);
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->output, 1u);
    EXPECT_EQ(fault->problem.rfind(c.problem, 0), 0u) << fault->problem;
    EXPECT_EQ(Contents("PIC.BLD"), c.first_after);
    EXPECT_EQ(fs::exists("PIC.BLD"), *c.first_after != '\0');
    EXPECT_EQ(Contents("PIC.PLT/inside"), "kept");
    // Nothing aside is left.
    for (const std::string& name : Names(dir.path())) EXPECT_NE(name[0], '.') << name;
  }
}

TEST(ToolPlacing, AFileThatCannotBeMadeAsideLeavesNothing) {
  TempDir dir;
  const auto fault =
      PlaceFiles({{"PIC.BLD", Bytes("picture")}, {"missing/PIC.PLT", Bytes("palette")}}, false);
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->output, 1u);
  EXPECT_EQ(fault->problem, "cannot create a file in missing: No such file or directory");
  EXPECT_TRUE(Names(dir.path()).empty());
}

}  // namespace
}  // namespace mode13::tools
