// SPDX-License-Identifier: GPL-3.0-or-later
// The names the converter takes for a picture pair, and the short name DOS makes for one that
// it cannot hold as it stands. The converter's dialogue, the command line and the companion
// tools all ask these, so that a name one of them offers is a name the converter takes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "rules/text.h"

namespace mode13::rules {

// The extension the dialogue adds to the input name typed at its prompt: the name is asked
// for without it, and the command line's INPUT and the page's naming of a GIF follow it.
inline constexpr std::string_view kInputExtension = ".GIF";

// The longest output name the dialogue takes, drive and directories counted.
inline constexpr std::size_t kOutputNameLength = 8;

enum class OutputNameFit {
  kFits,
  kTooLong,  // more than 8 characters: the dialogue starts again
  kNoBase,   // nothing after the drive and the last directory ("", "C:", "sub/"): the files
             // would be called only ".BLD" and ".PLT"
};

// The dialogue's rule for the output name typed at its prompt; too long is told first.
constexpr OutputNameFit CheckOutputName(std::string_view name) {
  if (name.size() > kOutputNameLength) return OutputNameFit::kTooLong;
  std::size_t start = name.size() >= 2 && name[1] == ':' ? 2 : 0;
  for (std::size_t i = start; i < name.size(); ++i) {
    if (IsSeparator(name[i])) start = i + 1;
  }
  return start < name.size() ? OutputNameFit::kFits : OutputNameFit::kNoBase;
}

// Characters a DOS file name may hold besides letters and digits.
inline constexpr std::string_view kDosNameMarks = "!#$%&'()-@^_`{}~";

constexpr bool IsDosNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         kDosNameMarks.find(c) != std::string_view::npos;
}

// The names DOS keeps for its devices: CON.BLD would be the console, not a file.
constexpr bool IsDosDeviceName(std::string_view base) {
  constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
  constexpr auto same = [](std::string_view a, std::string_view b) {
    return EqualIgnoringAsciiCase(a, b);
  };
  for (std::string_view device : kDevices) {
    if (same(base, device)) return true;
  }
  // COM1 to COM9 and LPT1 to LPT9.
  return base.size() == 4 && base[3] >= '1' && base[3] <= '9' &&
         (same(base.substr(0, 3), "COM") || same(base.substr(0, 3), "LPT"));
}

// Whether DOS holds a base name (a file name without directory or extension) as it stands:
// 1 to 8 letters, digits and the marks above, and not a device's name. Case does not matter,
// DOS folds it.
constexpr bool IsDosBaseName(std::string_view base) {
  if (base.empty() || base.size() > kOutputNameLength || IsDosDeviceName(base)) return false;
  for (char c : base) {
    if (!IsDosNameCharacter(c)) return false;
  }
  return true;
}

// The short name DOS gives a base name it cannot hold: upper case, blanks and dots left out,
// each character DOS refuses (a refused mark, a control character, or one character of
// several bytes) made '_', then "~N" after as much of that as leaves 8 characters in all, N
// the first from 1 for which taken(name) is false: "My Photo 2024" is "MYPHOT~1", or
// "MYPHOT~2" when that is taken. An empty result means nothing was left of the name.
template <typename Taken>
std::string ShortName(std::string_view base, Taken&& taken) {
  std::string basis;
  for (std::size_t i = 0; i < base.size(); ++i) {
    const auto byte = static_cast<unsigned char>(base[i]);
    if (byte == ' ' || byte == '.') continue;
    if (byte >= 0x80) {
      // One character of UTF-8: the lead byte and the bytes that continue it.
      while (i + 1 < base.size() && (static_cast<unsigned char>(base[i + 1]) & 0xC0) == 0x80) ++i;
      basis += '_';
    } else if (IsDosNameCharacter(static_cast<char>(byte))) {
      basis += AsciiUpper(static_cast<char>(byte));
    } else {
      basis += '_';
    }
  }
  if (basis.empty()) return {};
  for (unsigned long n = 1;; ++n) {
    const std::string tail = "~" + std::to_string(n);
    if (tail.size() >= kOutputNameLength) return {};  // every name is taken
    const std::string name = basis.substr(0, kOutputNameLength - tail.size()) + tail;
    if (!taken(std::string_view(name))) return name;
  }
}

// A base name for a new file that the converter takes: the name itself when DOS holds it and
// taken(name) is false, else its short name as above. "PICTURE"'s short name stands in for a
// name of which nothing is left.
template <typename Taken>
std::string FittingBaseName(std::string_view base, Taken&& taken) {
  if (IsDosBaseName(base) && !taken(base)) return std::string(base);
  std::string name = ShortName(base, taken);
  return name.empty() ? ShortName("PICTURE", taken) : name;
}

}  // namespace mode13::rules
