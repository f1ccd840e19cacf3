// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/hostfiles/filesystem.h"

#include "machine/hostfiles/folded_names.h"

namespace mode13 {

int FileSystem::FindIgnoringAsciiCase(const std::string& dir, std::string_view name,
                                      std::string* found) {
  std::vector<std::string> names;
  if (const int e = List(dir, &names); e != 0) return e;
  // Cleared only once List has succeeded: a failure leaves *found untouched.
  found->clear();
  const std::string key = FoldedName(name);
  for (const std::string& entry : names) {
    // The order List gives does not matter: "README" beats "Readme", as 'E' (45h) sorts below 'e'
    // (65h).
    if (FoldedName(entry) == key && (found->empty() || entry < *found)) *found = entry;
  }
  return 0;
}

// The old length is not needed: Truncate zero-fills from the file's present end.
int FileSystem::Extend(int file, int64_t, int64_t length) {
  return Truncate(file, length);
}

}  // namespace mode13
