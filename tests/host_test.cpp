// SPDX-License-Identifier: GPL-3.0-or-later
// The host around the converter: its lines outside the PC's screen, the answers it types from
// the command line, and its record of TEMP.RAW, all through the scripted front-end.
#include "host/session.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/startup.h"
#include "host/workrecord.h"
#include "machine/dos/dos.h"
#include "machine/pc/keyboard.h"
#include "test_pc.h"
#include "tests/gif_fixtures.h"
#include "tests/support/memory_filesystem.h"

namespace mode13 {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::TestPc;

// 4 x 2 pixels with a 32-colour table: the smallest picture the run accepts.
const std::string kGif = giftest::MakeGif(4, 2, {1, 2, 3, 4, 5, 6, 7, 8}, 5);

// One whole program run without graphics, with or without a host, from typed keys.
struct WholeRun : TestPc {
  WholeRun(const std::string& keys, Host* host) : TestPc({false, false}) { Run(keys, host); }
  // On a tree in memory, which must outlive the run.
  WholeRun(const std::string& keys, Host* host, FileSystem& files)
      : TestPc({false, false}, files) {
    Run(keys, host);
  }
  void Run(const std::string& keys, Host* host) {
    if (host) machine.SetHost(*host);
    fe.Type(keys);
    try {
      status = RunConverter(s);
    } catch (const InputEnded&) {
      status = -1;
    }
  }
  int status = -2;
};

std::vector<std::string> Lines(const std::vector<std::string>& all) {
  std::vector<std::string> shown;
  for (const std::string& line : all) {
    if (!line.empty()) shown.push_back(line);
  }
  return shown;
}

TEST(HostVoice, ExplainsEachRefusedNameAndLeavesThePcScreensAlone) {
  MemoryFileSystem files;
  ASSERT_EQ(files.WriteFile("photo.gif", kGif), 0);
  ASSERT_EQ(files.WriteFile("TAKEN.PLT", "x"), 0);
  // Typed with its extension, an output name of 9 characters, then one whose palette file
  // exists, then a good one.
  const std::string keys = " photo.gif\rphoto\rninechars\rphoto\rtaken\rpic\ri";
  host::Session session;
  WholeRun with(keys, &session, files);
  for (const char* made : {"pic.BLD", "pic.PLT", "temp.raw"}) ASSERT_EQ(files.Remove(made), 0);
  WholeRun without(keys, nullptr, files);

  EXPECT_EQ(with.status, 0);
  EXPECT_EQ(with.fe.bells, 3);
  EXPECT_EQ(with.fe.screens_at_waits, without.fe.screens_at_waits);
  EXPECT_EQ(with.fe.final_screen, without.fe.final_screen);
  EXPECT_EQ(Lines(with.fe.host_lines),
            (std::vector<std::string>{
                "type names without their extension (.GIF is added): type photo for photo.gif",
                "output names have at most 8 characters (directory included); ninechars has 9 "
                "(NINECH~1 would do)",
                "TAKEN.PLT exists, and a picture is never replaced: choose another output name",
            }));
  // Each line goes once its answer is settled.
  EXPECT_EQ(with.fe.host_lines.back(), "");
  EXPECT_EQ(session.Summary(),
            "wrote pic.BLD (64,007 bytes) and pic.PLT (775 bytes); TEMP.RAW kept (8 bytes)");
}

TEST(HostVoice, TellsTheKeysOfTheCaptureBoxAndTheZoomedView) {
  TempDir dir;
  dir.Write("photo.gif", kGif);
  // With graphics: the names, interpolation, the zoom's instructions, the box moved once and
  // zoomed, back to the box with Esc, then zoomed again and saved.
  host::Session session;
  TestPc pc({false, true});
  pc.machine.SetHost(session);
  pc.fe.Type(" photo\rpic\ri ");
  pc.fe.Extended(scan::kRight);
  pc.fe.Type("\r\x1b\r\r");
  EXPECT_EQ(RunConverter(pc.s), 0);
  const std::string box =
      "arrows move the box (Shift: by 16), +/- size it, Return zooms, Esc picks again";
  const std::string view = "Return saves this view as zoom.BLD and zoom.PLT; any other key goes back";
  EXPECT_EQ(Lines(pc.fe.host_lines), (std::vector<std::string>{box, view, box, view}));
  EXPECT_TRUE(fs::exists(dir.path() / "zoom.BLD"));
}

TEST(HostVoice, SaysWhatABadSignatureFileReallyIs) {
  const struct {
    const char* bytes;
    const char* says;
  } kCases[] = {
      {"GIF89a\x04\x00\x02\x00\x80\x00\x00",
       "a.GIF is a GIF89a picture, not GIF87a: huewiden a.GIF -o A~1.gif makes one"},
      {"\x89PNG\r\n\x1a\n",
       "a.GIF is a PNG picture, not GIF87a: huewiden a.GIF -o A~1.gif makes one"},
      {"\xFF\xD8\xFF\xE0",
       "a.GIF is a JPEG picture, not GIF87a: huewiden a.GIF -o A~1.gif makes one"},
      {"hello", "a.GIF is not a picture (no GIF header): check the name"},
      {"", "a.GIF is empty: it holds no picture at all"},
  };
  for (const auto& c : kCases) {
    // The explanation looks at the files the PC has, here a tree in memory.
    MemoryFileSystem files;
    ASSERT_EQ(files.WriteFile("a.GIF", c.bytes), 0);
    host::Session session;
    WholeRun run(" a\rout\ri ", &session, files);
    EXPECT_EQ(run.status, 1) << c.says;
    ASSERT_FALSE(run.fe.host_lines.empty());
    EXPECT_EQ(run.fe.host_lines.back(), c.says);
    EXPECT_EQ(session.ending_refusal(), c.says);
    EXPECT_EQ(session.Summary(), "");
  }
}

TEST(HostAnswers, TypeTheDialoguesAnswersAndMakeTheSameFiles) {
  const fs::path picture = "pic.BLD", palette = "pic.PLT", raw = "temp.raw";
  std::vector<std::string> typed, answered;
  for (const bool from_answers : {false, true}) {
    TempDir dir;
    dir.Write("photo.gif", giftest::MakeGif(8, 4, std::vector<uint8_t>(32, 7), 6));
    dir.Write("TEMP.RAW", "an old work file");
    host::Answers answers;
    answers.input = "photo";
    answers.output = "pic";
    answers.dismiss_messages = true;
    host::Session session(from_answers ? &answers : nullptr);
    // Start-up's key, N to the reuse question, the names, colour averaging, the estimate.
    WholeRun run(from_answers ? "" : " Nphoto\rpic\rcy", &session);
    EXPECT_EQ(run.status, 0);
    std::vector<std::string>& files = from_answers ? answered : typed;
    for (const fs::path& file : {picture, palette, raw}) files.push_back(giftest::ReadFile(file));
  }
  EXPECT_EQ(typed, answered);
  EXPECT_EQ(answered[0].size(), 64007u);
}

TEST(HostAnswers, AnAnswerMadeUntrueMeanwhileEndsAsARefusedCommandLine) {
  // The command line was checked before the run; then the GIF went, or another run saved a
  // pair under the name. Nobody can answer the question again: the run ends with 64 and
  // says why, instead of waiting for keys that never come.
  const struct {
    const char* remove;
    const char* plant;
    const char* says;
  } kCases[] = {
      {"photo.gif", nullptr, "there is no photo.GIF"},
      {nullptr, "pic.PLT", "pic.PLT exists, and a picture is never replaced"},
  };
  for (const auto& c : kCases) {
    TempDir dir;
    dir.Write("photo.gif", kGif);
    if (c.remove) fs::remove(c.remove);
    if (c.plant) dir.Write(c.plant, "another run's");
    host::Answers answers;
    answers.input = "photo";
    answers.output = "pic";
    answers.dismiss_messages = true;
    host::Session session(&answers);
    WholeRun run("", &session);
    EXPECT_EQ(run.status, 64) << c.says;
    EXPECT_EQ(session.ending_refusal().rfind(c.says, 0), 0u) << session.ending_refusal();
    EXPECT_FALSE(fs::exists("pic.BLD"));
  }
}

TEST(HostVoice, CallsAFifoGifAndADanglingLinkWhatTheyAre) {
  {
    TempDir dir;
    ASSERT_EQ(mkfifo("photo.gif", 0600), 0);
    host::Session session;
    WholeRun run(" photo\rpic\ri ", &session);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(session.ending_refusal(),
              "run-time error 54: photo.gif is a FIFO (a named pipe), not a file: only a GIF "
              "file can be converted");
  }
  {
    // The dialogue cannot open the link, so the name looks free; the save cannot take it.
    TempDir dir;
    dir.Write("photo.gif", kGif);
    fs::create_symlink("nowhere", "pic.BLD");
    host::Session session;
    WholeRun run(" photo\rpic\ri ", &session);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(session.ending_refusal(),
              "run-time error 58: pic.BLD is a symbolic link to a file that does not exist, so "
              "the name is taken and nothing was saved: remove the link or choose another "
              "output name");
    EXPECT_TRUE(fs::is_symlink("pic.BLD"));
    EXPECT_FALSE(fs::exists("pic.PLT"));
  }
}

TEST(HostRecord, ShownAtTheReuseQuestionAndWarnedAboutForAnotherGif) {
  TempDir dir;
  dir.Write("sunset.gif", kGif);
  dir.Write("other.gif", giftest::MakeGif(2, 2, {1, 2, 3, 4}, 5));
  {
    host::Session session;
    WholeRun first(" sunset\ra\ri", &session);
    ASSERT_EQ(first.status, 0);
  }
  ASSERT_TRUE(fs::exists("tempraw.inf"));
  Dos dos;
  const std::string shown = host::DescribeWorkFile(dos);
  EXPECT_EQ(shown.rfind("TEMP.RAW holds SUNSET.GIF, 4 × 2, made 20", 0), 0u) << shown;

  host::Session session;
  WholeRun second(" Yother\rb\ri", &session);
  EXPECT_EQ(second.status, 0);
  const std::vector<std::string> lines = Lines(second.fe.host_lines);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], shown);
  EXPECT_EQ(lines[1],
            "warning: TEMP.RAW was made from SUNSET.GIF (4 × 2), not from OTHER.GIF; the picture "
            "will be wrong: run again and answer N to decode OTHER.GIF");

  // A work file changed behind the record's back has no record any more.
  dir.Write("temp.raw", "12345678");
  EXPECT_EQ(host::DescribeWorkFile(dos).rfind("TEMP.RAW (8 bytes) has no record", 0), 0u);
}

// With exactly the room the PC checked for, the record must not be what fills the disk:
// it is written after everything the PC wrote, or left out and said so.
TEST(HostRecord, ExactlyTheRoomThePcCheckedLeavesThePcsResultAlone) {
  MemoryFileSystem files;
  // 16 x 15: TEMP.RAW and a screen's worth for the pair need 65,024 bytes, 127 of the
  // 512-byte sectors DOS tells free space in, and the files take all but 2 bytes of them.
  const std::string gif = giftest::MakeGif(16, 15, std::vector<uint8_t>(240, 3), 5);
  files.WriteFile("sunset.gif", gif);
  files.capacity = gif.size() + 127 * 512;
  TestPc pc({false, false}, files);
  host::Session session;
  pc.machine.SetHost(session);
  pc.fe.Type(" sunset\rpic\ri");
  int status = -1;
  try {
    status = RunConverter(pc.s);
  } catch (const InputEnded&) {
  }
  EXPECT_EQ(status, 0);
  EXPECT_EQ(files.ReadFile("pic.BLD").value_or("").size(), 64007u);
  EXPECT_EQ(files.ReadFile("pic.PLT").value_or("").size(), 775u);
  EXPECT_FALSE(files.ReadFile("tempraw.inf"));
  const std::vector<std::string> lines = Lines(pc.fe.host_lines);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("the record of what TEMP.RAW holds was not written", 0), 0u)
      << lines.back();
  std::vector<std::string> names;
  files.List("", &names);
  EXPECT_EQ(names.size(), 4u);  // the GIF, TEMP.RAW and the pair: no temporary file left
  EXPECT_EQ(files.ReadFile("temp.raw").value_or("").size(), 240u);
}

// The record is someone else's file until it is read: a link planted under its name is
// replaced, never written through; a FIFO, a device or a large file there is no record and
// is not waited on or read whole; a TEMP.RAW put in place by another program, even with the
// recorded size and time, has no record.
TEST(HostRecord, PlantedFilesUnderItsNameAreNeitherFollowedNorWaitedOn) {
  TempDir dir;
  dir.Write("sunset.gif", kGif);
  dir.Write("victim", "the user's own file");
  fs::create_symlink("victim", "tempraw.inf");
  {
    host::Session session;
    ASSERT_EQ(WholeRun(" sunset\ra\ri", &session).status, 0);
  }
  EXPECT_EQ(giftest::ReadFile("victim"), "the user's own file");
  EXPECT_FALSE(fs::is_symlink("tempraw.inf"));
  Dos dos;
  const std::optional<host::WorkRecord> record = host::ReadWorkRecord(dos);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->gif_name, "SUNSET.GIF");
  const std::string recorded = giftest::ReadFile("tempraw.inf");

  for (const char* planted : {"fifo", "/dev/zero", "large"}) {
    SCOPED_TRACE(planted);
    fs::remove("tempraw.inf");
    if (planted == std::string("fifo")) {
      ASSERT_EQ(mkfifo("tempraw.inf", 0600), 0);
    } else if (planted == std::string("large")) {
      dir.Write("tempraw.inf", recorded + std::string(host::kMostRecordBytes, '\n'));
    } else {
      fs::create_symlink(planted, "tempraw.inf");
    }
    EXPECT_FALSE(host::ReadWorkRecord(dos));
    EXPECT_NE(host::DescribeWorkFile(dos).find("has no record"), std::string::npos);
  }

  // Another TEMP.RAW of the same bytes, size and time: another file all the same.
  fs::remove("tempraw.inf");
  dir.Write("tempraw.inf", recorded);
  ASSERT_TRUE(host::ReadWorkRecord(dos));
  const auto time = fs::last_write_time("temp.raw");
  fs::copy_file("temp.raw", "copy.raw");
  fs::last_write_time("copy.raw", time);
  fs::rename("copy.raw", "temp.raw");
  EXPECT_FALSE(host::ReadWorkRecord(dos));
}

}  // namespace
}  // namespace mode13
