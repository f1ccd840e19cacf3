// SPDX-License-Identifier: GPL-3.0-or-later
#include "names.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "rules/names.h"
#include "rules/text.h"

namespace huewiden {
namespace {

namespace fs = std::filesystem;
namespace rules = mode13::rules;

std::string Lower(std::string text) {
  return mode13::rules::AsciiLower(std::move(text));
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

std::string TakenKey(const std::string& path) {
  return Lower(fs::path(path).lexically_normal().string());
}

std::string DefaultOutput(const std::string& input, const std::set<std::string>& taken) {
  const fs::path path(input);
  const fs::path directory = path.parent_path();
  const std::string stem = path.stem().string();
  auto gif = [&](std::string_view base) { return directory / (std::string(base) + ".gif"); };
  // The plain name unless it is the input or another INPUT's; one that exists is refused
  // later, unless --force, rather than passed over.
  if (rules::IsDosBaseName(stem) &&
      Lower(gif(stem).filename().string()) != Lower(path.filename().string()) &&
      !taken.count(TakenKey(gif(stem).string()))) {
    return gif(stem).string();
  }
  const std::set<std::string> present = NamesIn(directory);
  auto used = [&](std::string_view base) {
    return present.count(Lower(std::string(base) + ".gif")) != 0 ||
           taken.count(TakenKey(gif(base).string())) != 0;
  };
  std::string name = rules::ShortName(stem, used);
  if (name.empty()) name = rules::ShortName("PICTURE", used);
  return gif(name).string();
}

}  // namespace huewiden
