// SPDX-License-Identifier: GPL-3.0-or-later
// Small text rules every part shares: ASCII case, path separators, UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mode13::rules {

// ASCII letters only: the PC's upper-casing leaves every other byte as it is, and so must a
// host comparison of names (the C library's would follow the locale).
constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
inline std::string AsciiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = AsciiUpper(c);
  return upper;
}
inline std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}
constexpr bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}
constexpr bool EndsWithIgnoringAsciiCase(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() &&
         EqualIgnoringAsciiCase(text.substr(text.size() - tail.size()), tail);
}

// A directory separator in a DOS name: both slashes, as DOS takes them.
constexpr bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

// What NextUtf8 gives for a byte that does not start a well-formed sequence.
inline constexpr char32_t kNotUtf8 = 0xFFFFFFFF;

// The code point of the UTF-8 sequence at text[*at], moving *at past it. A malformed
// sequence (a stray continuation byte, a cut-off sequence, an overlong form, a surrogate, a
// value past U+10FFFF) gives kNotUtf8 and moves on by one byte, so decoding always ends.
constexpr char32_t NextUtf8(std::string_view text, size_t* at) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(*at);
  size_t length = 0;
  char32_t cp = 0;
  if (lead < 0x80) {
    ++*at;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    cp = lead & 0x07;
  } else {
    ++*at;
    return kNotUtf8;
  }
  if (text.size() - *at < length) {
    ++*at;
    return kNotUtf8;
  }
  for (size_t k = 1; k < length; ++k) {
    if ((byte(*at + k) & 0xC0) != 0x80) {
      ++*at;
      return kNotUtf8;
    }
    cp = cp << 6 | (byte(*at + k) & 0x3F);
  }
  // Overlong forms, surrogates and code points past Unicode's end are not characters.
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kSmallest[length] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
    ++*at;
    return kNotUtf8;
  }
  *at += length;
  return cp;
}

// The one code point text holds, or kNotUtf8 when it holds none, more than one, or bytes that
// are not UTF-8.
constexpr char32_t OneCodePoint(std::string_view text) {
  if (text.empty()) return kNotUtf8;
  size_t at = 0;
  const char32_t cp = NextUtf8(text, &at);
  return at == text.size() ? cp : kNotUtf8;
}

// A line for a screen width cells wide, broken at blanks into lines (the second and later
// indented by indent blanks), so that no word, and no number, is cut by the screen's own
// wrapping. A word longer than a line stays whole. Each element of the string is one cell.
template <typename String>
std::vector<String> BreakAtBlanks(const String& line, size_t width, size_t indent) {
  using Char = typename String::value_type;
  std::vector<String> lines(1);
  size_t at = 0;
  while (at < line.size()) {
    size_t end = line.find(Char(' '), at);
    if (end == String::npos) end = line.size();
    const String word = line.substr(at, end - at);
    String& current = lines.back();
    const size_t first = lines.size() == 1 ? 0 : indent;
    if (current.size() > first && current.size() + 1 + word.size() > width) {
      lines.push_back(String(indent, Char(' ')) + word);
    } else {
      if (current.size() > first) current += Char(' ');
      current += word;
    }
    at = end + 1;
  }
  return lines;
}

}  // namespace mode13::rules
