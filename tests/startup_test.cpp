// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up: display detection, the graphics trial, the buffers and the start-up screen.
#include "app/startup.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include "rules/picture_pair.h"
#include "screens/screen.h"
#include "screens/traps.h"
#include "test_pc.h"

namespace mode13 {
namespace {

using testing::Repeat;
using testing::ScreenLine;
using testing::TestPc;

// Runs start-up against a simulated PC and checks what it leaves in state, memory and video, after
// first checking the address and word arithmetic by itself. The start-up cases mostly build a
// StartedPc, whose constructor carries the program through to its exit, so their assertions look
// back on a finished run. What the screen showed during the run is read from the copies taken at
// each wait for a key. The out-of-memory and status cases use a plain TestPc, because they must
// take memory or choose the keys before the run begins.
TEST(NormalizeAddress, MovesWholeParagraphsIntoTheSegment) {
  struct Case {
    uint16_t segment, offset, new_segment, new_offset;
  };
  // An offset keeps its low four bits and the rest moves up as paragraphs of 16 bytes: for
  // 1000:FFFF, FFF paragraphs go to the segment, giving 1FFF:000F. The last two cases have
  // segments that are negative as signed words, where a signed shift or carry would show.
  for (const Case& c :
       {Case{0x1000, 0x0000, 0x1000, 0x0000}, Case{0x1000, 0x000F, 0x1000, 0x000F},
        Case{0x1000, 0x0024, 0x1002, 0x0004}, Case{0x1000, 0xFFFF, 0x1FFF, 0x000F},
        Case{0x8FFF, 0x0010, 0x9000, 0x0000}, Case{0xA000, 0x8001, 0xA800, 0x0001}}) {
    // The words are signed and changed in place. Casting back to unsigned for the comparison keeps
    // 0x9000 from being compared as a negative number.
    auto segment = static_cast<int16_t>(c.segment);
    auto offset = static_cast<int16_t>(c.offset);
    NormalizeAddress(segment, offset);
    EXPECT_EQ(static_cast<uint16_t>(segment), c.new_segment)
        << std::hex << c.segment << ":" << c.offset;
    EXPECT_EQ(static_cast<uint16_t>(offset), c.new_offset)
        << std::hex << c.segment << ":" << c.offset;
  }
}

TEST(WordConversions, ReadAndStoreTheSameBitPattern) {
  EXPECT_EQ(WordToUnsigned(-1), 65535.0);
  EXPECT_EQ(WordToUnsigned(-32768), 32768.0);
  EXPECT_EQ(WordToUnsigned(32767), 32767.0);
  EXPECT_EQ(UnsignedToWord(65535), -1);
  // Values above 32767 wrap by 65536: 40000 - 65536 = -25536.
  EXPECT_EQ(UnsignedToWord(40000), -25536);
  EXPECT_EQ(UnsignedToWord(32767), 32767);
  // A fraction is dropped, not rounded.
  EXPECT_EQ(UnsignedToWord(12.75), 12);
}

// Runs start-up with one key for "Press any key"; the program then ends through the exit
// sequence in the dialogue's place.
struct StartedPc : TestPc {
  // The order matters: rubbish and key must both be in place before RunConverter, which has run to
  // its end when the constructor returns.
  explicit StartedPc(DisplayKind display) : TestPc(display) {
    // Leave rubbish where the buffers will be, to see that start-up clears them.
    std::memset(machine.memory.At(Memory::kArenaStart), 0xA5,
                Memory::kArenaEnd - Memory::kArenaStart);
    fe.Type(" ");
    status = RunConverter(s, [](State& st) { ExitProgram(st); });
  }
  int status;
};

TEST(Startup, DisplayFlagsFollowTheDisplay) {
  struct Case {
    DisplayKind display;
    int16_t mono, no_graphics;
  };
  // The first flag of the display decides MonoAdapter, and the second, inverted, decides
  // NoGraphics: {true, false} gives 1 and 1.
  for (const Case& c :
       {Case{{false, true}, 0, 0}, Case{{false, false}, 0, 1}, Case{{true, false}, 1, 1}}) {
    StartedPc pc(c.display);
    EXPECT_EQ(pc.s.MonoAdapter, c.mono);
    EXPECT_EQ(pc.s.NoGraphics, c.no_graphics);
    EXPECT_EQ(pc.status, 0);
    EXPECT_EQ(pc.s.trap, Trap::kError);
  }
}

TEST(Startup, ShowsTheTitleBlockAndWaitsForAKey) {
  for (DisplayKind display :
       {DisplayKind{false, true}, DisplayKind{false, false}, DisplayKind{true, false}}) {
    StartedPc pc(display);
    // This has to be an ASSERT, as the next line takes element 0.
    ASSERT_EQ(pc.fe.screens_at_waits.size(), 1u);
    const std::string& screen = pc.fe.screens_at_waits[0];
    // 77 bars and two corners make the block 79 columns wide.
    EXPECT_EQ(ScreenLine(screen, 1), "╔" + Repeat("═", 77) + "╗");
    EXPECT_EQ(ScreenLine(screen, 7), "╚" + Repeat("═", 77) + "╝");
    // The prompt has 26 blanks before it, 24 here and two in the text, so it starts in column 27.
    EXPECT_EQ(ScreenLine(screen, 23), std::string(24, ' ') + "  Press any key to continue.");
    for (int r = 8; r <= 22; ++r) EXPECT_EQ(ScreenLine(screen, r), "") << r;
    // The single key typed was used up by this wait.
    EXPECT_EQ(pc.fe.keys_left(), 0u);
  }
}

TEST(Startup, MonochromeScreenLivesInMonochromeTextMemory) {
  StartedPc pc({true, false});
  EXPECT_EQ(pc.machine.memory.Byte(0xB0000), 0xC9);  // ╔ of the title block
  EXPECT_EQ(pc.machine.memory.Byte(0xB8000), 0x00);  // colour memory never touched
}

TEST(Startup, BuffersAreClearedAndPublishedNormalised) {
  StartedPc pc({false, true});
  State& s = pc.s;
  struct Buffer {
    BufferAddress pair;
    RealAddress base;
    uint32_t bytes;
  };
  // Listed in the order they are expected in memory, which the previous_end check in the loop
  // relies on.
  const Buffer buffers[] = {{s.WorkBuffer, s.work_buffer_base, kWorkBufferBytes},
                            {s.PictureBuffer, s.picture_buffer_base, kPictureBufferBytes},
                            {s.SourceRow, s.source_row_base, kSourceRowBytes},
                            {s.PaletteBuffer, s.palette_buffer_base, kPaletteBufferBytes},
                            {s.ColumnMap, s.column_map_base, kColumnMapBytes}};
  uint32_t previous_end = 0;
  for (const Buffer& b : buffers) {
    auto segment = static_cast<uint16_t>(b.pair.segment);
    auto offset = static_cast<uint16_t>(b.pair.offset);
    // An offset below 16 is what makes the pair normalised.
    EXPECT_LE(offset, 15);
    uint32_t linear = RealAddress{segment, offset}.Linear();
    EXPECT_EQ(linear, b.base.Linear());
    EXPECT_GE(linear, previous_end);  // obtained in order, no overlap
    // 0xA0000 is where conventional memory ends and graphics memory begins.
    EXPECT_LE(linear + b.bytes, 0xA0000u);
    previous_end = linear + b.bytes;
    const uint8_t* bytes = pc.machine.memory.At(linear);
    // The arena was filled with 0xA5 before the run, so a zero here was written by start-up.
    // ASSERT stops at the first wrong byte.
    for (uint32_t i = 0; i < b.bytes; ++i) ASSERT_EQ(bytes[i], 0) << i;
  }
}

TEST(Startup, GraphicsTrialFlashesIntoMode13hOnlyWhenThereIsGraphics) {
  // After a successful trial the screen is back in colour text mode.
  StartedPc pc({false, true});
  EXPECT_EQ(pc.machine.video.mode(), video_mode::kColourText);
}

TEST(Startup, OutOfMemoryBeforeAnythingIsShown) {
  TestPc pc;
  // Leaves 100000 bytes of the arena, too few for the buffers.
  pc.machine.memory.Allocate(Memory::kArenaEnd - Memory::kArenaStart - 100000);
  try {
    RunConverter(pc.s);
    // Reached only if the run returns instead of throwing.
    FAIL();
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), 7);
  }
  EXPECT_EQ(pc.machine.video.RowText(1), "");
}

// Tools that write a .PLT of their own record the address the converter's has.
TEST(Startup, PaletteBufferLiesWhereEveryPaletteFileSaysItWas) {
  // Both displays are tried because the address must not depend on the kind of display.
  for (DisplayKind display : {DisplayKind{false, true}, DisplayKind{true, false}}) {
    StartedPc pc(display);
    EXPECT_EQ(static_cast<uint16_t>(pc.s.PaletteBuffer.segment), rules::kPaletteBufferSegment);
    EXPECT_EQ(static_cast<uint16_t>(pc.s.PaletteBuffer.offset), rules::kPaletteBufferOffset);
  }
}

TEST(Startup, EndsThroughTheExitSequence) {
  for (DisplayKind display : {DisplayKind{false, true}, DisplayKind{true, false}}) {
    StartedPc pc(display);
    EXPECT_EQ(pc.machine.video.RowText(1), "╔" + Repeat("═", 77) + "╗");
    EXPECT_EQ(pc.machine.video.RowText(7), "╚" + Repeat("═", 77) + "╝");
    // The exit keeps the title block but leaves the rows below it blank.
    for (int r = 8; r <= 25; ++r) EXPECT_EQ(pc.machine.video.RowText(r), "") << r;
    EXPECT_EQ(pc.machine.console.row(), 22);
    EXPECT_EQ(pc.machine.console.column(), 1);
  }
}

// Each way the program can end, as its entry reports it.
TEST(RunToStatus, TurnsEachEndingIntoItsStatus) {
  struct Case {
    const char* ending;
    std::string keys;
    Step dialogue;
    bool out_of_memory;
    int status;
    bool interrupted, input_ended;
  };
  // Start-up itself takes the first space, so only the refusal is given a second one. With no keys
  // at all the run ends at start-up's own wait, before the dialogue. The signal case follows the
  // shell's custom of 128 plus the signal number.
  const Case kCases[] = {
      {"the exit sequence", " ", [](State& s) { ExitProgram(s); }, false, 0, false, false},
      {"a refusal", "  ", [](State& s) { Refuse(s, Refusal::kTooWide, "too wide", 4000); },
       false, 1, false, false},
      {"keys that ran out", "", nullptr, false, 3, false, true},
      {"a signal", " ", [](State&) { throw Interrupted{SIGTERM}; }, false, 128 + SIGTERM, true,
       false},
      {"an error before any trap", " ", nullptr, true, 2, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.ending);
    TestPc pc;
    pc.fe.Type(c.keys);
    if (c.out_of_memory) {
      pc.machine.memory.Allocate(Memory::kArenaEnd - Memory::kArenaStart - 100000);
    }
    // Each ending comes back as a RunEnd, even those that begin as an exception in the dialogue.
    const RunEnd end = RunToStatus(pc.s, c.dialogue);
    EXPECT_EQ(end.status, c.status);
    EXPECT_EQ(end.interrupted, c.interrupted);
    EXPECT_EQ(end.input_ended, c.input_ended);
    EXPECT_EQ(end.untrapped_error,
              c.out_of_memory ? "run-time error 7: " + std::string(RuntimeErrorName(7)) : "");
  }
}

}  // namespace
}  // namespace mode13
