// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/pc/video.h"

#include <cmath>
#include <cstring>

#include "machine/pc/cp437.h"
#include "machine/pc/faults.h"
#include "machine/pc/memory.h"
#include "rules/screen.h"

namespace mode13 {

namespace {
constexpr uint32_t kTextBytes = kTextRowBytes * kTextRows;
constexpr uint32_t kGraphicsBytes = 0x10000;
// Share of a frame spent in vertical retrace.
constexpr double kVerticalRetraceShare = 0.03;
}  // namespace

void Video::SetMode(uint8_t mode) {
  switch (mode) {
    case video_mode::kColourText:
    case video_mode::kMonoText: {
      // The adapter decides which text mode it has; a monochrome card cannot show colour.
      mode_ = display_.monochrome ? video_mode::kMonoText : video_mode::kColourText;
      uint8_t* cells = memory_.At(TextSegment(), 0);
      for (uint32_t i = 0; i < kTextBytes; i += kTextCellBytes) {
        cells[i] = ' ';
        cells[i + 1] = kBlankAttribute;
      }
      break;
    }
    case video_mode::kGraphics:
      if (!display_.graphics) RefuseRequest(refused, PcFault::kModeUnavailable);
      mode_ = mode;
      std::memset(memory_.At(kGraphicsSegment, 0), 0, kGraphicsBytes);
      break;
    default:
      RefuseRequest(refused, PcFault::kModeUnavailable);
  }
  LoadDefaultPalette();
  if (mode_set) mode_set();
  Changed();
}

void Video::SetDacBlock(int first, int count, const uint8_t* rgb) {
  for (int i = 0; i < count && first + i < 256; ++i) {
    for (int k = 0; k < 3; ++k) dac_[first + i][k] = rgb[3 * i + k] & 0x3F;
  }
  Changed();
}

void Video::LoadDefaultPalette() {
  // The sixteen text colours, a grey ramp, then a colour cube; the rest black.
  dac_ = {};
  for (int i = 0; i < 16; ++i) {
    const rules::Rgb6 c = rules::kTextColours6[i];
    dac_[i] = {c.red, c.green, c.blue};
  }
  for (int i = 0; i < 16; ++i) {
    uint8_t g = static_cast<uint8_t>(i * 63 / 15);
    dac_[16 + i] = {g, g, g};
  }
  for (int i = 0; i < 216; ++i) {
    dac_[32 + i] = {static_cast<uint8_t>(i / 36 * 63 / 5), static_cast<uint8_t>(i / 6 % 6 * 63 / 5),
                    static_cast<uint8_t>(i % 6 * 63 / 5)};
  }
}

uint8_t Video::StatusPort(double seconds) const {
  const double t = seconds;
  double line = t * kLineRate;
  double frame = t * kFrameRate;
  bool vertical = frame - std::floor(frame) >= 1.0 - kVerticalRetraceShare;
  bool horizontal = line - std::floor(line) >= 1.0 - kRetraceShare;
  return static_cast<uint8_t>((horizontal || vertical ? 0x01 : 0) | (vertical ? 0x08 : 0));
}

uint8_t Video::CharAt(int row, int column) const {
  return memory_.Byte(RealAddress{TextSegment(), 0}.Linear() + TextCellOffset(row, column));
}

uint8_t Video::AttributeAt(int row, int column) const {
  return memory_.Byte(RealAddress{TextSegment(), 0}.Linear() + TextCellOffset(row, column) + 1);
}

std::string Video::RowBytes(int row) const {
  std::string bytes;
  for (int c = 1; c <= kTextColumns; ++c) bytes.push_back(static_cast<char>(CharAt(row, c)));
  return bytes;
}

std::string Video::RowText(int row, bool trim) const {
  // The row's cells read in place: a piped run writes the whole screen at every key it waits
  // for.
  const uint8_t* cells = memory_.At(TextSegment(), TextCellOffset(row, 1));
  std::string bytes(kTextColumns, ' ');
  for (int c = 0; c < kTextColumns; ++c) {
    // A cell whose attribute shows nothing (black on black) is blank to the viewer.
    const uint8_t ch = cells[c * kTextCellBytes];
    const uint8_t attribute = cells[c * kTextCellBytes + 1];
    const rules::TextAttribute look = rules::DecodeAttribute(attribute);
    const bool invisible = (attribute & 0x7F) == 0 || look.foreground == look.background;
    if (!invisible && ch != 0) bytes[static_cast<size_t>(c)] = static_cast<char>(ch);
  }
  if (trim) bytes.erase(bytes.find_last_not_of(' ') + 1);
  return Cp437ToUtf8(bytes);
}

std::string Video::ScreenText() const {
  std::string text;
  text.reserve(kTextRows * (kTextColumns + 1));
  for (int r = 1; r <= kTextRows; ++r) {
    text += RowText(r);
    text += '\n';
  }
  return text;
}

}  // namespace mode13
