// SPDX-License-Identifier: GPL-3.0-or-later
#include "frontend/text_colours.h"

#include "rules/screen.h"

namespace mode13 {

namespace {

// The four levels of xterm's 88-colour cube and its eight greys; the six levels of its
// 256-colour cube (whose 24 greys run from 8 in steps of 10).
constexpr int kCube88[4] = {0x00, 0x8B, 0xCD, 0xFF};
constexpr int kGreys88[8] = {0x2E, 0x5C, 0x73, 0x8B, 0xA2, 0xB9, 0xD0, 0xE7};
constexpr int kCube256[6] = {0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF};

int Red(uint32_t rgb) {
  return static_cast<int>(rgb >> 16 & 0xFF);
}
int Green(uint32_t rgb) {
  return static_cast<int>(rgb >> 8 & 0xFF);
}
int Blue(uint32_t rgb) {
  return static_cast<int>(rgb & 0xFF);
}

// How far apart two colours look: RGB distance weighted by how the eye takes each channel
// (heavier for green, and for red among warm colours and blue among cool ones).
long Distance(uint32_t a, uint32_t b) {
  const long mean_red = (Red(a) + Red(b)) / 2;
  const long dr = Red(a) - Red(b), dg = Green(a) - Green(b), db = Blue(a) - Blue(b);
  // The result is a squared distance, good only for comparing. At a mean red of 255 red weighs
  // about 3 and blue 2; at 0 it is the reverse, and green weighs 4 throughout.
  return ((512 + mean_red) * dr * dr >> 8) + 4 * dg * dg + ((767 - mean_red) * db * db >> 8);
}

// Nothing is masked here, so each channel must be 0 to 255 or it spills into its neighbour.
uint32_t Rgb(int red, int green, int blue) {
  return static_cast<uint32_t>(red << 16 | green << 8 | blue);
}

// The PC's colour as 0xRRGGBB.
uint32_t PcColour(int colour) {
  // Dropping the top byte matters on 24-bit terminals, where this value itself becomes the colour
  // number.
  return rules::TextColourArgb(colour) & 0xFFFFFF;
}

CellStyle MonoStyle(const rules::TextAttribute& a) {
  CellStyle style;
  style.blink = a.blink;
  style.hidden = a.foreground == a.background;
  // SgrFor writes nothing for hidden, so in monochrome this flag is the only sign that the
  // character must not show.
  if (style.hidden) return style;
  if (a.background != 0) {
    style.reverse = true;  // a light background the PC asked for: shown the other way round
  } else if (a.foreground == 8) {
    style.dim = true;  // dark grey, subdued but readable
    // Returning here keeps bold from being set beside dim.
    return style;
  } else if ((a.foreground & 7) == 1) {
    style.underline = true;  // blue, as a monochrome adapter showed it
  }
  style.bold = a.bright;
  return style;
}

}  // namespace

ColourDepth DepthFor(int colours, bool no_color) {
  // A negative count, terminfo's way of saying there is none, also ends up here.
  if (no_color || colours < 8) return ColourDepth::kMono;
  if (colours >= 0x1000000) return ColourDepth::kDirect;
  if (colours >= 256) return ColourDepth::k256;
  if (colours >= 88) return ColourDepth::k88;
  if (colours >= 16) return ColourDepth::kSixteen;
  return ColourDepth::kEight;
}

const char* DepthName(ColourDepth depth) {
  switch (depth) {
    case ColourDepth::kMono:
      return "monochrome";
    case ColourDepth::kEight:
      return "8 colours";
    case ColourDepth::kSixteen:
      return "16 colours";
    case ColourDepth::k88:
      return "88 colours";
    case ColourDepth::k256:
      return "256 colours";
    case ColourDepth::kDirect:
      return "24-bit colour";
  }
  return "";
}

// The index must be at least 16, since a lower one would reach before the tables. Depths other
// than k88 are read as the 256-colour palette.
uint32_t FixedTerminalColour(int index, ColourDepth depth) {
  if (depth == ColourDepth::k88) {
    if (index >= 80) return Rgb(kGreys88[index - 80], kGreys88[index - 80], kGreys88[index - 80]);
    const int i = index - 16;
    // The offset is a three-digit number in base 4, red first: index 73 gives 57, digits 3, 2, 1,
    // so 0xFFCD8B.
    return Rgb(kCube88[i / 16], kCube88[i / 4 % 4], kCube88[i % 4]);
  }
  if (index >= 232) {
    const int grey = 8 + 10 * (index - 232);
    return Rgb(grey, grey, grey);
  }
  const int i = index - 16;
  // The same in base 6: index 208 gives 192, digits 5, 2, 0, so 0xFF8700.
  return Rgb(kCube256[i / 36], kCube256[i / 6 % 6], kCube256[i % 6]);
}

int NearestTerminalColour(uint32_t rgb, ColourDepth depth) {
  if (depth == ColourDepth::kDirect) return static_cast<int>(rgb);
  const int last = depth == ColourDepth::k88 ? 87 : 255;
  int best = 16;
  long best_distance = Distance(rgb, FixedTerminalColour(16, depth));
  for (int index = 17; index <= last; ++index) {
    const long distance = Distance(rgb, FixedTerminalColour(index, depth));
    // On a tie the lower index stays: 0x8B8B8B on 88 colours gives 37 from the cube, not the equal
    // grey at 83.
    if (distance < best_distance) {
      best = index;
      best_distance = distance;
    }
  }
  return best;
}

CellStyle StyleFor(uint8_t attribute, ColourDepth depth) {
  const rules::TextAttribute a = rules::DecodeAttribute(attribute);
  if (depth == ColourDepth::kMono) return MonoStyle(a);
  CellStyle style;
  style.blink = a.blink;
  // This compares the PC's colours, not the terminal's, so two that fall on one terminal colour do
  // not count as hidden.
  style.hidden = a.foreground == a.background;
  switch (depth) {
    case ColourDepth::kEight:
      style.foreground = rules::kAnsiColour[a.foreground & 7];
      style.bold = a.bright;
      style.background = rules::kAnsiColour[a.background];
      break;
    case ColourDepth::kSixteen:
      style.foreground = rules::kAnsiColour[a.foreground & 7] + (a.bright ? 8 : 0);
      style.background = rules::kAnsiColour[a.background];
      break;
    default:
      style.foreground = NearestTerminalColour(PcColour(a.foreground), depth);
      style.background = NearestTerminalColour(PcColour(a.background), depth);
      break;
  }
  return style;
}

std::string SgrFor(const CellStyle& style, ColourDepth depth) {
  // The leading 0 clears whatever an earlier sequence set, so it must come before the other
  // parameters.
  std::string sgr = "\033[0";
  const auto add = [&sgr](const std::string& parameter) {
    sgr += ';';
    sgr += parameter;
  };
  if (style.bold) add("1");
  if (style.dim) add("2");
  if (style.underline) add("4");
  if (style.blink) add("5");
  if (style.reverse) add("7");
  const auto colour = [depth](int number, int base) {
    const uint32_t rgb = static_cast<uint32_t>(number);
    switch (depth) {
      case ColourDepth::kMono:
        return std::string();
      case ColourDepth::kEight:
      case ColourDepth::kSixteen:
        // Bright colours have their own range: foreground 12 becomes 30 + 60 + 12 - 8 = 94.
        return std::to_string(number < 8 ? base + number : base + 60 + number - 8);
      case ColourDepth::k88:
      case ColourDepth::k256:
        return std::to_string(base + 8) + ";5;" + std::to_string(number);
      case ColourDepth::kDirect:
        return std::to_string(base + 8) + ";2;" + std::to_string(Red(rgb)) + ";" +
               std::to_string(Green(rgb)) + ";" + std::to_string(Blue(rgb));
    }
    return std::string();
  };
  if (depth != ColourDepth::kMono) {
    add(colour(style.foreground, 30));
    add(colour(style.background, 40));
  }
  return sgr + "m";
}

int ColourPairs::PairFor(int foreground, int background) {
  const auto key = std::make_pair(foreground, background);
  if (const auto found = pairs_.find(key); found != pairs_.end()) return found->second;
  // Numbers start at 1, so a count of 8 allows pairs 1 to 7.
  if (next_ >= count_) {
    const auto first = first_of_foreground_.find(foreground);
    // The substitute is not stored in pairs_. A foreground that never got a pair falls back to
    // pair 0.
    return first == first_of_foreground_.end() ? 0 : first->second;
  }
  const int pair = next_++;
  define_(pair, foreground, background);
  pairs_[key] = pair;
  // emplace leaves an existing entry alone, which keeps the foreground's first pair as its
  // substitute.
  first_of_foreground_.emplace(foreground, pair);
  return pair;
}

}  // namespace mode13
