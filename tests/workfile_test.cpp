// SPDX-License-Identifier: GPL-3.0-or-later
// Building TEMP.RAW from the open GIF, opening it again, and the two ways that fails.
#include "workfile/workfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include "machine/runtime/errors.h"
#include "tests/gif_fixtures.h"

namespace mode13::giftest {
namespace {

TEST(WorkFile, BuildingCutsAnOldFileAndHoldsTheWholeScreen) {
  GifPc pc;
  WriteFile("TEMP.RAW", Bytes(500000, 'x'));  // an earlier, larger one
  std::vector<uint8_t> pixels(640 * 480);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i % 251);
  pc.Open(MakeGif(640, 480, pixels));
  ASSERT_EQ(pc.Header(), "");
  std::vector<DosCall> calls;
  pc.s.pc.dos.fault = [&calls](DosCall call) {
    calls.push_back(call);
    return 0;
  };
  BuildWorkFile(pc.s);
  pc.s.pc.dos.fault = nullptr;

  const Bytes raw = ReadFile(pc.dir.path() / "TEMP.RAW");
  ASSERT_EQ(raw.size(), 307200u);
  EXPECT_EQ(raw, Bytes(pixels.begin(), pixels.end()));
  EXPECT_EQ(raw.substr(306560, 640), Bytes(pixels.end() - 640, pixels.end()));  // record 480
  // Created, pre-sized row by row, back to the start; closed at the end.
  ASSERT_GT(calls.size(), 482u);
  EXPECT_EQ(calls.front(), DosCall::kCreate);
  EXPECT_EQ(std::vector<DosCall>(calls.begin() + 1, calls.begin() + 481),
            std::vector<DosCall>(480, DosCall::kWrite));
  EXPECT_EQ(calls[481], DosCall::kSeek);
  EXPECT_EQ(calls.back(), DosCall::kClose);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), DosCall::kWrite), 960);
  EXPECT_EQ(pc.s.MessageText, "");
  EXPECT_EQ(pc.fe.bells, 0);
}

TEST(WorkFile, NoSeparatorKeepsTheEarlierFileAndEndsWithTheMessage) {
  GifPc pc;
  WriteFile("TEMP.RAW", "earlier");
  pc.Open(Header(30, 20, 0x87) + "!\xFE\x01x" + '\0' + ";");
  ASSERT_EQ(pc.Header(), "");
  pc.fe.Type("x");  // the key the message waits for
  try {
    BuildWorkFile(pc.s);
    ADD_FAILURE() << "the program should have ended";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, exit_status::kRefused);
  }
  EXPECT_EQ(pc.s.MessageText, "Bad GIF separator !");
  EXPECT_EQ(ReadFile(pc.dir.path() / "TEMP.RAW"), "earlier");
  // TEMP.RAW was closed before the message, and the program's end closed GifFile.
  for (uint16_t h = Dos::kFirstFileHandle; h < Dos::kMaxHandles; ++h) {
    EXPECT_FALSE(pc.s.pc.dos.IsOpen(h)) << h;
  }
}

// The screen after the program ended for the work file: cleared, the code on row 1.
void ExpectWorkFileFailure(GifPc& pc, const std::function<void()>& step, const char* code) {
  try {
    step();
    ADD_FAILURE() << "the program should have ended";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, exit_status::kWorkFileFailed);
  }
  EXPECT_EQ(pc.fe.bells, 1);
  EXPECT_EQ(pc.s.pc.video.RowText(1), code);
  for (int row = 2; row <= 25; ++row) EXPECT_EQ(pc.s.pc.video.RowText(row), "") << row;
  EXPECT_EQ(pc.s.pc.console.row(), 2);
}

TEST(WorkFile, AReadOnlyWorkFileCanBeNeitherBuiltNorOpened) {
  {
    GifPc pc;
    WriteFile("TEMP.RAW", "old");
    chmod("TEMP.RAW", 0444);
    pc.Open(MakeGif(2, 2, {1, 2, 3, 0}));
    ASSERT_EQ(pc.Header(), "");
    pc.s.pc.console.PrintLine("something on the screen");
    ExpectWorkFileFailure(
        pc, [&] { BuildWorkFile(pc.s); }, " 5");
    EXPECT_EQ(ReadFile(pc.dir.path() / "TEMP.RAW"), "old");
  }
  {
    GifPc pc;
    WriteFile("TEMP.RAW", "old");
    chmod("TEMP.RAW", 0444);
    ExpectWorkFileFailure(
        pc, [&] { OpenWorkFile(pc.s); }, " 5");
  }
  {
    GifPc pc;  // a full directory, as the host reports it
    pc.s.pc.dos.fault = [](DosCall call) { return call == DosCall::kCreate ? EMFILE : 0; };
    ExpectWorkFileFailure(
        pc, [&] { BuildWorkFile(pc.s); }, " 4");
  }
}

TEST(WorkFile, OpeningForReadingAndWritingFindsItWhateverItsCase) {
  GifPc pc;
  WriteFile("TEMP.RAW", "abcdef");
  const int16_t handle = OpenWorkFile(pc.s);
  ASSERT_NE(handle, 0);
  uint8_t buffer[6];
  uint16_t error = 0;
  EXPECT_EQ(pc.s.pc.dos.Read(static_cast<uint16_t>(handle), buffer, 6, &error), 6);
  EXPECT_EQ(pc.s.pc.dos.Write(static_cast<uint16_t>(handle), buffer, 2, &error), 2);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(pc.fe.bells, 0);
}

}  // namespace
}  // namespace mode13::giftest
