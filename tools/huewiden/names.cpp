// SPDX-License-Identifier: GPL-3.0-or-later
#include "names.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

namespace huewiden {
namespace {

namespace fs = std::filesystem;

constexpr char kDosMarks[] = "$%'-_@~`!(){}^#&";

bool DosCharacter(unsigned char c) {
  return std::isalnum(c) || (c != '\0' && std::strchr(kDosMarks, c) != nullptr);
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The directory's names in lower case, as the converter finds files whatever their case.
std::set<std::string> NamesIn(const fs::path& directory) {
  std::set<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(directory.empty() ? fs::path(".") : directory, ec), end;
       !ec && it != end; it.increment(ec)) {
    names.insert(Lower(it->path().filename().string()));
  }
  return names;
}

}  // namespace

bool IsDosBaseName(const std::string& text) {
  return !text.empty() && text.size() <= 8 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return DosCharacter(c); });
}

std::string TakenKey(const std::string& path) { return Lower(fs::path(path).lexically_normal().string()); }

std::string DefaultOutput(const std::string& input, const std::set<std::string>& taken) {
  const fs::path path(input);
  const fs::path directory = path.parent_path();
  const std::string stem = path.stem().string();
  const fs::path plain = directory / (stem + ".gif");
  if (IsDosBaseName(stem) && Lower(plain.filename().string()) != Lower(path.filename().string()) &&
      !taken.count(TakenKey(plain.string()))) {
    return plain.string();
  }
  // Letters in upper case, no blanks or dots, any other character DOS refuses as _.
  std::string base;
  for (unsigned char c : stem) {
    if (c == ' ' || c == '.') continue;
    base += DosCharacter(c) ? static_cast<char>(std::toupper(c)) : '_';
  }
  if (base.empty()) base = "PICTURE";
  const std::set<std::string> present = NamesIn(directory);
  for (int n = 1;; ++n) {
    const std::string tail = "~" + std::to_string(n);
    const std::string name = base.substr(0, 8 - tail.size()) + tail;
    const fs::path candidate = directory / (name + ".gif");
    if (!present.count(Lower(name + ".gif")) && !taken.count(TakenKey(candidate.string()))) {
      return candidate.string();
    }
  }
}

}  // namespace huewiden
