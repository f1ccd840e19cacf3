// SPDX-License-Identifier: GPL-3.0-or-later
// A directory's names by the one name DOS sees in each: its ASCII letters as capitals.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "rules/text.h"

namespace mode13 {

// The one name DOS sees in a spelling.
inline std::string FoldedName(std::string_view name) {
  return rules::AsciiUpper(name);
}

// The names of one directory, each under its folded name; the spellings of a folded name in
// byte order, so that the first is the one DOS finds.
class FoldedNames {
 public:
  void Add(const std::string& name) { spellings_[FoldedName(name)].insert(name); }
  void Remove(const std::string& name) {
    const auto at = spellings_.find(FoldedName(name));
    if (at == spellings_.end()) return;
    at->second.erase(name);
    if (at->second.empty()) spellings_.erase(at);
  }
  void Clear() { spellings_.clear(); }
  // The first spelling of name's folded name; "" when the directory has none.
  std::string Find(std::string_view name) const {
    const auto at = spellings_.find(FoldedName(name));
    return at == spellings_.end() ? std::string() : *at->second.begin();
  }

 private:
  std::unordered_map<std::string, std::set<std::string>> spellings_;
};

}  // namespace mode13
