// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run.h"

#include <cmath>

#include "display/vga.h"
#include "doscalls/doscalls.h"
#include "gif/decoder.h"
#include "gif/gifheader.h"
#include "picturefile/picturefile.h"
#include "rules/averaging.h"
#include "rules/screen.h"
#include "rules/text.h"
#include "scale/average.h"
#include "scale/colour_search.h"
#include "scale/columnmap.h"
#include "screens/numbers.h"
#include "screens/screen.h"
#include "screens/traps.h"
#include "workfile/workfile.h"
#include "zoom/zoom.h"

namespace mode13 {

namespace {

// Room the run needs besides the work file: one screen's worth for the picture file, and
// another when the picture is shown.
constexpr double kSpacePerScreen = 64784;

struct Pass {
  int16_t handle = 0;
  int16_t level = 0;
  double minutes_per_row = 0;
};

// Reads three image rows from the given record into SourceRow and makes one output row.
void MakeRow(State& s, Pass& pass, double record, int16_t output_row) {
  auto width = static_cast<int16_t>(s.ImageWidth);
  int16_t record_word = static_cast<int16_t>(static_cast<uint16_t>(static_cast<int32_t>(record)));
  SeekRecord(s, pass.handle, width, record_word);
  auto count = static_cast<int16_t>(3 * s.ImageWidth);
  ReadFar(s, pass.handle, count, s.SourceRow.segment, s.SourceRow.offset);
  if (pass.level == 0) {
    ScaleRowNearest(s, s.SourceRow.segment, s.SourceRow.offset, s.PictureBuffer.segment,
                    s.PictureBuffer.offset, output_row);
  } else {
    ScaleRowAveraged(s, s.PictureBuffer.segment, s.PictureBuffer.offset, s.SourceRow.segment,
                     s.SourceRow.offset, s.PaletteBuffer.segment, s.PaletteBuffer.offset, width,
                     output_row, pass.level);
  }
}

// Makes output row 0 and measures how long a row takes. The time comes from the monotonic
// clock, so a sample taken across midnight cannot give a negative estimate.
void TimingSample(State& s, Pass& pass) {
  double t0 = s.pc.clock().Elapsed();
  double record = NearestEven(s.ImageHeight * static_cast<double>(0.005f));
  MakeRow(s, pass, record, 0);
  pass.minutes_per_row = (s.pc.clock().Elapsed() - t0) / 60.0;
}

// The file name on row 10, then the GIF opened as file 1 and its header read; a file that
// is no GIF87a is refused.
void ReadHeader(State& s) {
  ClearArea(s, 9, 22);
  CenterText(s, "Filename: " + rules::AsciiUpper(s.InputName), 10, colour::kInformation);
  s.pc.files.OpenRead(1, s.InputName);
  std::string message =
      ReadGifHeader(s, s.ImageWidth, s.ImageHeight, s.ColourCount, s.PaletteBuffer);
  if (!message.empty()) Refuse(s, Refusal::kBadSignature, message);
}

// Free space first, then colours, then width; only the first that fails is reported. The
// space needed is a screen's worth for the pair, another for the zoom when the picture is
// shown, and the work file unless it is reused.
void CheckLimits(State& s) {
  const uint16_t width = s.ImageWidth, height = s.ImageHeight, colours = s.ColourCount;
  double required_exact = kSpacePerScreen;
  if (s.ReuseRawFlag == 0) required_exact += static_cast<double>(width) * height;
  if (s.NoGraphics == 0) required_exact += kSpacePerScreen;
  auto required = static_cast<float>(required_exact);
  s.MessageText = GeneralNumber(required) + " free disk space required for this file.";
  std::string drive = " ";
  CurrentDrive(s, drive);
  int16_t sectors = 0, clusters = 0, bytes = 0;
  DiskFreeSpace(s, drive, sectors, clusters, bytes);
  auto free_space =
      static_cast<float>(static_cast<double>(static_cast<uint16_t>(sectors)) *
                         static_cast<uint16_t>(clusters) * static_cast<uint16_t>(bytes));
  if (free_space < required) {
    Refuse(s, Refusal::kNoDiskSpace, s.MessageText, static_cast<long>(required_exact));
  }
  if (colours < 32) {
    Refuse(s, Refusal::kTooFewColours, "16 colors or less !  Use HUEWIDEN for best results.",
           colours);
  }
  if (width > 2048) {
    Refuse(s, Refusal::kTooWide, "Cannot process images wider than 2048 in this version !", width);
  }
}

// The image's size and colours on row 12 and, blinking on row 14, what comes next; then
// TEMP.RAW is decoded, or the reused one's palette taken, and the colour search loaded.
void PrepareRaster(State& s) {
  CenterText(s,
             "Image Description:" + GeneralNumber(s.ImageWidth) + " x" +
                 GeneralNumber(s.ImageHeight) + " x" + GeneralNumber(s.ColourCount),
             12, colour::kInformation);
  CenterText(s, s.ReuseRawFlag == 0 ? "Creating TEMP.RAW file" : "Almost Ready ...", 14,
             colour::kWorking);
  s.pc.console.Color(colour::kQuestion);
  if (s.ReuseRawFlag == 0) {
    BuildWorkFile(s);
  } else {
    // The raster is not decoded again, but an image's own colour table still applies.
    LoadImagePalette(s);
  }
  LoadSearchPalette(s, s.PaletteBuffer.segment, s.PaletteBuffer.offset);
}

// "[I]nterpolation" left 99 in AveragingLevel: nearest neighbour. Otherwise the image's size
// chooses how many pixels are averaged.
int16_t ChooseLevel(State& s) {
  if (s.AveragingLevel == 99) {
    s.AveragingLevel = 0;
  } else {
    s.AveragingLevel =
        static_cast<int16_t>(rules::ChooseAveragingLevel(s.ImageWidth, s.ImageHeight));
  }
  return s.AveragingLevel;
}

// Times one averaged row and asks whether to go on; false when the user declines.
bool EstimateAccepted(State& s, Pass& pass) {
  pass.handle = OpenWorkFile(s);
  TimingSample(s, pass);
  CloseHandle(s, pass.handle);
  double estimate = std::floor(pass.minutes_per_row * rules::kPictureHeight);
  CenterText(s,
             "Estimated processing time:" + GeneralNumber(estimate) + " minutes.  Continue ? [Y/n]",
             14, colour::kQuestion);
  s.pc.host().Asking(s.pc, Question::kEstimate);
  if (rules::AsciiUpper(s.pc.console.WaitKey()) == "N") return false;
  CenterText(s, std::string(76, ' '), 14, colour::kQuestion);
  return true;
}

// The 200 rows, on the screen or in memory with a progress line. TEMP.RAW stays open.
void MakePicture(State& s, Pass& pass) {
  if (s.NoGraphics == 0) ShowPictureScreen(s);
  pass.handle = OpenWorkFile(s);
  TimingSample(s, pass);
  const uint16_t height = s.ImageHeight;
  for (int counter = 2; counter <= rules::kPictureHeight; ++counter) {
    if (s.NoGraphics == 1) {
      s.pc.console.Locate(14, 16);
      s.pc.console.PrintLine("Processing new raster data.  " +
                             FixedField((rules::kPictureHeight - counter) * pass.minutes_per_row) +
                             " minutes to go.");
    }
    double record = NearestEven(static_cast<double>(height) * counter / rules::kPictureHeight);
    if (record >= height) record = height - pass.level + 1;
    MakeRow(s, pass, record, static_cast<int16_t>(counter - 1));
  }
}

// Saves the pair. Without graphics the program ends there; with them the screen is kept in
// WorkBuffer and the zoom follows.
void SaveAndZoom(State& s, Pass& pass) {
  if (s.NoGraphics == 1) {
    CloseHandle(s, pass.handle);
    SavePicturePair(s);
    ExitProgram(s);
  }
  SavePicturePair(s);
  SaveScreen(s);
  PickNZoom(s, pass.handle);
}

}  // namespace

void ConversionRun(State& s) {
  ReadHeader(s);
  CheckLimits(s);
  PrepareRaster(s);

  Pass pass;
  pass.level = ChooseLevel(s);
  s.pc.Tone(800, 1);
  FillColumnMap(s, s.ImageWidth);
  LoadColumnMap(s, s.ColumnMap.segment, s.ColumnMap.offset);

  if (pass.level != 0 && !EstimateAccepted(s, pass)) {
    // Back to the method question, which asks again and starts a new run; TEMP.RAW is kept
    // for it.
    s.pc.files.CloseAll();
    s.ReuseRawFlag = 1;
    return;
  }
  MakePicture(s, pass);
  SaveAndZoom(s, pass);
}

}  // namespace mode13
