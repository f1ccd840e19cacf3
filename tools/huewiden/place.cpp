// SPDX-License-Identifier: GPL-3.0-or-later
#include "place.h"

#include "picture.h"
#include "tools/common/placing.h"

namespace huewiden {

// Puts finished bytes at a path and turns a taken name or a failed placing into a Refusal.
// PlaceFiles gets the replace flag too, since the name may be taken after the first check.
void CheckNameFree(const std::string& path, bool replace) {
  if (!replace && mode13::tools::NameTaken(path)) {
    throw Refusal("exists (use --force to replace it, or -o to name another file)");
  }
}

void PlaceFile(const std::string& path, const std::vector<uint8_t>& bytes, bool replace) {
  CheckNameFree(path, replace);
  if (const auto failed = mode13::tools::PlaceFiles({{path, bytes}}, replace)) {
    throw Refusal(failed->problem);
  }
}

void RemoveTemporaryOnSignal() {
  mode13::tools::RemoveAsideFilesOnSignal();
}

}  // namespace huewiden
