// SPDX-License-Identifier: GPL-3.0-or-later
// The picture file pair, from the screen and from memory, and what a failure leaves.
#include "picturefile/picturefile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/startup.h"
#include "display/vga.h"
#include "test_pc.h"

namespace mode13 {
namespace {

using testing::TempDir;
using testing::TestPc;

// Checks the two files a picture is saved as, one for the pixels and one for the palette, each a
// 7-byte header followed by raw data. A test makes a temporary directory and a Saver, draws a
// known pattern, calls SavePicturePair and compares the files read back with the machine's memory.
// The screen tests call ShowPictureScreen before Draw, because Draw writes through whatever
// address PictureBuffer holds at that moment. The last test makes chosen writes fail and checks
// what is left in the directory.
std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Takes ints so that header bytes above 127, such as 0xFD, can be listed as plain numbers; each is
// narrowed to one char.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// A machine with its buffers, a picture pattern in PictureBuffer and a palette of 20
// colours in PaletteBuffer (the rest zero, as start-up leaves it).
struct Saver : TestPc {
  explicit Saver(DisplayKind display = {false, true}) : TestPc(display) {
    ObtainBuffers(s);
    ClearBuffers(s);
    PublishBufferAddresses(s);
    uint8_t* palette = Far(s, s.PaletteBuffer);
    // Three bytes for each of 20 colours, running from 63 down to 4. None is zero, so the filled
    // part can be told from the cleared rest.
    for (int i = 0; i < 60; ++i) palette[i] = static_cast<uint8_t>(63 - i);
    s.OutputName = "Pic";
  }
  void Draw() {
    uint8_t* picture = Far(s, s.PictureBuffer);
    for (int y = 0; y < 200; ++y) {
      // Neighbouring rows differ, so a shifted or swapped row shows up. The cast keeps the low
      // byte, as x goes beyond 255.
      for (int x = 0; x < 320; ++x) picture[320 * y + x] = static_cast<uint8_t>(x ^ y);
    }
  }
  std::string Memory(BufferAddress a, size_t n) {
    return {reinterpret_cast<const char*>(Far(s, a)), n};
  }
  std::string PaletteHeader() {
    auto seg = static_cast<uint16_t>(s.PaletteBuffer.segment);
    // Words are stored low byte first: segment, offset, then the length 0x0300, which is 768. The
    // offset's high byte is given as 0, so this holds only for offsets below 256.
    return Bytes({0xFD, seg & 0xFF, seg >> 8, s.PaletteBuffer.offset, 0, 0x00, 0x03});
  }
};

TEST(PicturePair, FromTheScreen) {
  TempDir dir;
  dir.Write("photo.gif", "GIF87a");
  Saver v;
  v.machine.files.OpenRead(1, "photo.gif");
  ShowPictureScreen(v.s);
  v.Draw();
  SavePicturePair(v.s);

  const std::string picture = Slurp(dir.path() / "Pic.BLD");
  ASSERT_EQ(picture.size(), 64007u);
  // Segment A000, offset 0 and length 0xFA00, which is 64000 or 320 by 200; with the header that
  // makes 64007 bytes.
  EXPECT_EQ(picture.substr(0, 7), Bytes({0xFD, 0x00, 0xA0, 0x00, 0x00, 0x00, 0xFA}));
  EXPECT_EQ(
      picture.substr(7),
      std::string(reinterpret_cast<const char*>(v.machine.memory.At(kGraphicsSegment, 0)), 64000));
  // Equality with screen memory would also hold for a blank screen; this pixel, row 3 and column 5
  // with value 6, proves the pattern was there.
  EXPECT_EQ(static_cast<uint8_t>(picture[7 + 320 * 3 + 5]), 3 ^ 5);

  const std::string palette = Slurp(dir.path() / "Pic.PLT");
  ASSERT_EQ(palette.size(), 775u);
  EXPECT_EQ(palette.substr(0, 7), v.PaletteHeader());
  EXPECT_EQ(palette.substr(7), v.Memory(v.s.PaletteBuffer, 768));
  EXPECT_EQ(palette.substr(7 + 60), std::string(708, '\0'));
  // The GIF's file is left open; the pair's own is closed.
  EXPECT_TRUE(v.machine.files.IsOpen(1));
  EXPECT_FALSE(v.machine.files.IsOpen(kPictureFileNumber));
}

TEST(PicturePair, FromMemoryRecordsTheBuffersAddress) {
  TempDir dir;
  Saver v({false, false});
  v.Draw();
  v.s.OutputName = "out";
  SavePicturePair(v.s);
  const std::string picture = Slurp(dir.path() / "out.BLD");
  ASSERT_EQ(picture.size(), 64007u);
  const BufferAddress at = v.s.PictureBuffer;
  EXPECT_GE(at.offset, 0);
  EXPECT_LE(at.offset, 15);
  // The address is split so that the offset stays below 16: a linear base of 0x12345 would be
  // segment 0x1234, offset 5.
  EXPECT_EQ(
      (RealAddress{static_cast<uint16_t>(at.segment), static_cast<uint16_t>(at.offset)}).Linear(),
      v.s.picture_buffer_base.Linear());
  auto seg = static_cast<uint16_t>(at.segment);
  EXPECT_EQ(picture.substr(0, 7), Bytes({0xFD, seg & 0xFF, seg >> 8, at.offset, 0, 0x00, 0xFA}));
  EXPECT_EQ(picture.substr(7), v.Memory(at, 64000));
  const std::string palette = Slurp(dir.path() / "out.PLT");
  ASSERT_EQ(palette.size(), 775u);
  EXPECT_EQ(palette.substr(0, 7), v.PaletteHeader());
}

TEST(PicturePair, ReplacesLongerFilesWhateverTheirCase) {
  TempDir dir;
  dir.Write("zoom.bld", std::string(70000, 'x'));
  dir.Write("ZOOM.plt", std::string(1000, 'y'));
  Saver v;
  ShowPictureScreen(v.s);
  v.Draw();
  v.s.OutputName = "zoom";
  // Both old files are longer than the new ones, so a tail left behind would show in the sizes.
  // They keep their own spelling, and the count of two shows that no second file was made beside
  // either.
  SavePicturePair(v.s, Placing::kReplace);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ++files;
    const std::string name = entry.path().filename().string();
    const std::string bytes = Slurp(entry.path());
    if (name == "zoom.bld") {
      EXPECT_EQ(bytes.size(), 64007u);
      EXPECT_EQ(bytes.substr(0, 7), Bytes({0xFD, 0x00, 0xA0, 0x00, 0x00, 0x00, 0xFA}));
    } else {
      EXPECT_EQ(name, "ZOOM.plt");
      EXPECT_EQ(bytes.size(), 775u);
      EXPECT_EQ(bytes.substr(0, 7), v.PaletteHeader());
    }
  }
  EXPECT_EQ(files, 2);
}

// The pair takes its names only whole: a full disk at any write leaves no file of this
// save, and a name another run took meanwhile is kept as that run left it (error 58).
TEST(PicturePair, AFailedSaveLeavesNeitherFileAndNeverReplacesTheName) {
  // Writes are: picture header, picture data, palette header, palette data; 4 = none fails.
  for (int first_failing_write = 0; first_failing_write <= 4; ++first_failing_write) {
    SCOPED_TRACE(first_failing_write);
    TempDir dir;
    // Only the palette's name is taken. The picture's name is free, so a picture file placed
    // before the clash is noticed would be left behind and counted below.
    dir.Write("Pic.PLT", "old palette");
    Saver v;
    ShowPictureScreen(v.s);
    v.Draw();
    int writes = 0;
    v.machine.dos.fault = [&](DosCall call) {
      if (call != DosCall::kWrite) return 0;
      // Returning 0 lets the call go on and an errno makes it fail. With first_failing_write at 2,
      // both picture writes succeed and the palette header is the first to fail.
      return writes++ >= first_failing_write ? ENOSPC : 0;
    };
    try {
      SavePicturePair(v.s);
      ADD_FAILURE() << "no error raised";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.code(), first_failing_write < 4 ? 61 : 58);
    }
    v.machine.files.CloseAll();
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      ++files;
      EXPECT_EQ(entry.path().filename(), "Pic.PLT");
    }
    EXPECT_EQ(files, 1);
    EXPECT_EQ(Slurp(dir.path() / "Pic.PLT"), "old palette");
  }
}

}  // namespace
}  // namespace mode13
